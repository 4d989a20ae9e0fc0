/*
 * Runs AES-128 in ECB mode through OpenSSL's EVP interface in both directions; encrypt and decrypt
 * differ only in the flag they pass to run. EVP's default PKCS7 padding stays on, so encryption
 * adds between one and sixteen bytes and decryption fails on bad padding.
 */
#include "Aes.h"

#include <openssl/evp.h>

#include <memory>

namespace Aes {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Result<QByteArray> run(bool encrypting, const QByteArray& key, const QByteArray& input)
{
    // EVP reads kKeySize bytes from the key pointer, so a shorter key is refused before any use.
    if (key.size() < kKeySize)
        return Error{Error::Code::Failed, QString(), QStringLiteral("the AES key is shorter than %1 bytes").arg(kKeySize)};
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                                  encrypting ? 1 : 0) != 1)
        return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};

    // The extra block is room for the padding that EVP_CipherFinal_ex writes. For example, 20
    // plain bytes encrypt to 32.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    qsizetype produced = 0;
    qsizetype offset = 0;
    // EVP takes int lengths; feed large inputs in slices.
    constexpr qsizetype kSlice = 1 << 30;
    while (offset < input.size()) {
        const int len = int(std::min(kSlice, input.size() - offset));
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out + produced, &written, in + offset, len) != 1)
            return Error{encrypting ? Error::Code::WriteFailed : Error::Code::ReadFailed, QString(),
                         encrypting ? QStringLiteral("encryption failed") : QStringLiteral("decryption failed")};
        produced += written;
        offset += len;
    }
    int written = 0;
    // When encrypting, this writes the padding block. When decrypting, it checks and strips the
    // padding, which is where a wrong key or damaged data shows.
    if (EVP_CipherFinal_ex(ctx.get(), out + produced, &written) != 1)
        return Error{encrypting ? Error::Code::WriteFailed : Error::Code::ReadFailed, QString(),
                     encrypting ? QStringLiteral("encryption failed")
                                : QStringLiteral("decryption failed: wrong key or damaged data")};
    produced += written;
    // Cuts the spare room down to the bytes actually produced.
    output.truncate(produced);
    return output;
}

} // namespace

QByteArray keyFromString(const QString& keyString)
{
    // Cut to kKeySize UTF-8 bytes, then zero-filled: "abc" gives its three bytes and 13 zero
    // bytes. A cut may split a multi-byte character; only the bytes matter.
    QByteArray key = keyString.toUtf8().left(kKeySize);
    key.append(QByteArray(kKeySize - key.size(), '\0'));
    return key;
}

Result<QByteArray> encrypt(const QByteArray& key, const QByteArray& plain)
{
    return run(true, key, plain);
}

Result<QByteArray> decrypt(const QByteArray& key, const QByteArray& cipher)
{
    return run(false, key, cipher);
}

} // namespace Aes
