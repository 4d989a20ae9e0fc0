#pragma once

#include <QLatin1StringView>

#include <array>

// Every key of the encrypted settings file, with the type its value has.
// A key that is absent reads as false, 0 or nothing; there are no stored defaults.
namespace SettingsKeys {

enum class Type { Bool, Integer, Real, String, StringList };

struct Key
{
    QLatin1StringView name;
    Type type;
};

// The wizard has finished; absent or false means the next start shows it.
inline constexpr QLatin1StringView FirstRun{"FirstRun"};
// Absolute path of the vault root; also kept in the defaults store.
inline constexpr QLatin1StringView RootDir{"kRootDirKey"};
// The master password in the clear. Only ever read, from an old settings file
// or the defaults store, to be turned into PasswordHash; never written.
inline constexpr QLatin1StringView ClearPassword{"kSOUREPASSWORD"};
// Salted Argon2id verifier of the master password (libsodium's string form).
inline constexpr QLatin1StringView PasswordHash{"kSOUREPASSWORDHASH"};
inline constexpr QLatin1StringView PasswordHint{"kPASSWORDHINTCONTENT"};
inline constexpr QLatin1StringView WindowWidth{"mainWindowSize.width"};
inline constexpr QLatin1StringView WindowHeight{"mainWindowSize.height"};
inline constexpr QLatin1StringView IdleLockChoice{"kOMBRELWHENIDLE"};
inline constexpr QLatin1StringView QuitChoice{"kWhenquittingOmbrel"};
// What QuitChoice holds, in the order of its pop-up; any other value acts
// as the first.
enum class OnQuit { Lock = 0, HideAll = 1, Nothing = 2 };
inline OnQuit onQuitOf(qint64 stored)
{
    return stored == 1 ? OnQuit::HideAll : stored == 2 ? OnQuit::Nothing : OnQuit::Lock;
}
inline constexpr QLatin1StringView UseMenuBarAssistant{"USEMENUBARASSISTANT"};
inline constexpr QLatin1StringView LaunchAssistantOnLogin{"kLAUNCHASSISTANTONLOGIN"};
inline constexpr QLatin1StringView SendUsageData{"kSENDANONYMOUSUSAGEDATATOTARNWICK"};
inline constexpr QLatin1StringView BackUp{"kBackUpombrel"};
inline constexpr QLatin1StringView EraseAfterHiding{"kEraseremainingfiledatasecurelyafterhiding"};
inline constexpr QLatin1StringView UnhideViaAssistant{"Whenunhidingviamenubarassistant"};
inline constexpr QLatin1StringView UnhideFromMainWindow{"WhenunhidingfromOmbrelMainWindow"};
inline constexpr QLatin1StringView SecureEraseMethod{"Secureerasemethod"};
// Lock when the desktop's screen locks or the computer sleeps; absent means on.
inline constexpr QLatin1StringView LockWithSession{"kLockWhenSessionLocks"};
// Vault keys ("Volume/Vault.omb") of the portable vaults known at the last save.
inline constexpr QLatin1StringView PortableVaults{"KUPNAMES"};
// State (1 or 0) of the wizard's remember box.
inline constexpr QLatin1StringView RememberBox{"remmenberBtn.state"};
// How the item list and the notes list are sorted (their sort menus' tags)
// and in which direction (1 ascending, 0 descending); absent: by date added,
// ascending.
inline constexpr QLatin1StringView ItemSortType{"itemSortType"};
inline constexpr QLatin1StringView NotesSortType{"notesSortType"};
inline constexpr QLatin1StringView SortAscending{"sortAscending"};
// The stored format of this computer's vault ("sealed" or "compatible"), as
// recorded when it was made or last converted; absent in settings written
// before it was kept. A vault is never taken to be in a weaker format than
// the one recorded.
inline constexpr QLatin1StringView VaultFormat{"kVaultFormat"};
// The identity a sealed vault's key file names (32 hex digits).
inline constexpr QLatin1StringView VaultIdentity{"kVaultIdentity"};
// The format a conversion of the vault under way is turning it into.
inline constexpr QLatin1StringView VaultFormatPending{"kVaultFormatPending"};
// An old name of a clear password in the defaults store; never copied.
inline constexpr QLatin1StringView LegacyPassword{"password"};

inline constexpr std::array<Key, 27> all{{
    {FirstRun, Type::Bool},
    {RootDir, Type::String},
    {ClearPassword, Type::String},
    {PasswordHash, Type::String},
    {PasswordHint, Type::String},
    {WindowWidth, Type::Real},
    {WindowHeight, Type::Real},
    {IdleLockChoice, Type::Integer},
    {QuitChoice, Type::Integer},
    {UseMenuBarAssistant, Type::Integer},
    {LaunchAssistantOnLogin, Type::Integer},
    {SendUsageData, Type::Integer},
    {BackUp, Type::Integer},
    {EraseAfterHiding, Type::Integer},
    {UnhideViaAssistant, Type::Integer},
    {UnhideFromMainWindow, Type::Integer},
    {SecureEraseMethod, Type::Integer},
    {LockWithSession, Type::Integer},
    {PortableVaults, Type::StringList},
    {RememberBox, Type::Integer},
    {ItemSortType, Type::Integer},
    {NotesSortType, Type::Integer},
    {SortAscending, Type::Integer},
    {LegacyPassword, Type::String},
    {VaultFormat, Type::String},
    {VaultIdentity, Type::String},
    {VaultFormatPending, Type::String},
}};

// Copied, in this order, from the defaults store when the settings file
// yields nothing. LegacyPassword is not among them: nothing reads it, and it
// would put a password in the clear into the settings file.
inline constexpr std::array<QLatin1StringView, 15> migratedFromDefaults{{
    FirstRun, RootDir, QuitChoice, IdleLockChoice, ClearPassword, PasswordHint, UseMenuBarAssistant,
    LaunchAssistantOnLogin, SendUsageData, BackUp, EraseAfterHiding, UnhideViaAssistant, UnhideFromMainWindow,
    SecureEraseMethod, PortableVaults,
}};

// The declared type of a key; String for keys not in the table.
Type typeOf(QLatin1StringView key);

} // namespace SettingsKeys
