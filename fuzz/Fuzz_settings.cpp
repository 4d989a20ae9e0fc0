// The settings file: whatever bytes are on disk, and whatever JSON decrypts.
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "format/Aes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString key = QStringLiteral("Kesh_Wol_Dran");
    // As found on disk, and as the plaintext of a well-encrypted file.
    std::optional<QJsonObject> decoded = Settings::decode(bytes, key);
    if (!decoded) {
        auto cipher = Aes::encrypt(Aes::keyFromString(key), bytes);
        if (cipher.ok())
            decoded = Settings::decode(cipher.value(), key);
    }
    if (!decoded)
        return 0;
    Settings settings(QStringLiteral("/nonexistent/OMBSettings"));
    for (auto it = decoded->constBegin(); it != decoded->constEnd(); ++it)
        settings.setValue(QLatin1StringView(it.key().toLatin1()), it.value());
    for (const SettingsKeys::Key& k : SettingsKeys::all) {
        (void)settings.boolValue(k.name);
        (void)settings.intValue(k.name);
        (void)settings.realValue(k.name);
        (void)settings.stringValue(k.name);
        (void)settings.stringList(k.name);
    }
    // What decodes must encode and decode to the same dictionary.
    if (Settings::decode(Settings::encode(*decoded, key), key) != decoded)
        __builtin_trap();
    return 0;
}
