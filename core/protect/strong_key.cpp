/*
 * Derives and holds the strong kind's keys with libsodium. Argon2id turns the user's key bytes,
 * plus the volume serial for bound files, and a 16-byte run salt into a run key. Keyed BLAKE2b
 * then turns that run key and a file salt into a body key and a header-tag key. RunKeys owns every
 * derived run key and hands out pointers into that cache, so Argon2id runs once per distinct salt,
 * cost and binding.
 */
#include "core/protect/strong_key.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace quillet {

namespace {

// Binds the file keys to their purpose and to this version of the format.
constexpr std::string_view kFileKeyLabel = "quillet strong file keys v1";

}  // namespace

bool StrongCryptoReady() {
    // Evaluated once, on the first call, by thread-safe static initialisation; later calls return
    // the cached answer without calling sodium_init again.
    static const bool ready = sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() != 0;
    return ready;
}

void FillRandom(std::span<std::uint8_t> bytes) {
    randombytes_buf(bytes.data(), bytes.size());
}

SecretKey::~SecretKey() {
    sodium_memzero(m_bytes.data(), m_bytes.size());
}

StrongSecret::~StrongSecret() {
    sodium_memzero(m_key.data(), m_key.size());
    sodium_memzero(&m_volumeSerial, sizeof m_volumeSerial);
}

std::size_t StrongSecret::passwordInto(std::array<std::uint8_t, kKeyLength + 4>& out, bool bound) const {
    std::copy(m_key.begin(), m_key.end(), out.begin());
    if (!bound) {
        return kKeyLength;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // Little-endian: a serial of 0x11223344 appends the bytes 44 33 22 11.
        out[kKeyLength + i] = static_cast<std::uint8_t>(m_volumeSerial >> (8 * i));
    }
    return kKeyLength + 4;
}

std::optional<SecretKey> DeriveRunKey(const StrongSecret& secret, bool bound, const RunSalt& salt, KdfCost cost) {
    if (!StrongCryptoReady()) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kKeyLength + 4> password{};
    const std::size_t length = secret.passwordInto(password, bound);
    SecretKey key;
    // The serial bytes are part of the password, so a bound and an unbound key differ even with
    // the same salt. The memory size is widened to size_t before multiplying by 1024, so the byte
    // count is computed at that width.
    const int result =
        crypto_pwhash(key.data(), SecretKey::kSize, reinterpret_cast<const char*>(password.data()), length, salt.data(),
                      cost.passes, std::size_t{cost.memoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(password.data(), password.size());
    if (result != 0) {
        return std::nullopt;
    }
    return key;
}

FileKeys DeriveFileKeys(const SecretKey& runKey, const FileSalt& fileSalt) {
    std::array<std::uint8_t, 2 * SecretKey::kSize> both{};
    crypto_generichash_state state;
    // One 64-byte hash yields both 32-byte keys. The run key is the BLAKE2b key; the label and
    // then the file salt are the message.
    crypto_generichash_init(&state, runKey.data(), SecretKey::kSize, both.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kFileKeyLabel.data()),
                              kFileKeyLabel.size());
    crypto_generichash_update(&state, fileSalt.data(), fileSalt.size());
    crypto_generichash_final(&state, both.data(), both.size());
    FileKeys keys;
    std::copy_n(both.begin(), SecretKey::kSize, keys.body.data());
    std::copy_n(both.begin() + SecretKey::kSize, SecretKey::kSize, keys.header.data());
    sodium_memzero(both.data(), both.size());
    sodium_memzero(&state, sizeof state);
    return keys;
}

std::array<std::uint8_t, 16> HeaderTag(const SecretKey& headerKey, std::span<const std::uint8_t> taggedBytes) {
    std::array<std::uint8_t, 16> tag{};
    crypto_generichash(tag.data(), tag.size(), taggedBytes.data(), taggedBytes.size(), headerKey.data(),
                       SecretKey::kSize);
    return tag;
}

const RunKeys::Entry* RunKeys::forWriting(bool bound, KdfCost cost) {
    if (!StrongCryptoReady()) {
        return nullptr;
    }
    for (const Entry* entry : m_writing) {
        if (entry->bound == bound && entry->cost == cost) {
            return entry;
        }
    }
    // A failed derivation is not stored in m_writing, so the next call with the same binding and
    // cost tries Argon2id again.
    RunSalt salt{};
    FillRandom(salt);
    const Entry* entry = derive(salt, cost, bound);
    if (entry != nullptr) {
        m_writing.push_back(entry);
    }
    return entry;
}

const RunKeys::Entry* RunKeys::forReading(const RunSalt& salt, KdfCost cost, bool bound) {
    // Searches all entries, including those made for writing, so a file this run just wrote opens
    // with the cached key.
    for (const auto& entry : m_entries) {
        if (entry->salt == salt && entry->cost == cost && entry->bound == bound) {
            return entry.get();
        }
    }
    return derive(salt, cost, bound);
}

const RunKeys::Entry* RunKeys::derive(const RunSalt& salt, KdfCost cost, bool bound) {
    // Counted before the attempt, so failed derivations count too.
    ++m_derivations;
    std::optional<SecretKey> key = DeriveRunKey(m_secret, bound, salt, cost);
    if (!key) {
        return nullptr;
    }
    // Each entry is heap-held, so pointers already handed out stay valid as m_entries grows.
    m_entries.push_back(std::make_unique<Entry>(Entry{salt, cost, bound, *key}));
    return m_entries.back().get();
}

}  // namespace quillet
