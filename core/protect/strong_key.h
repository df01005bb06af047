#pragma once

// The keys of the strong kind: a run key from Argon2id, once per run, and from it two keys per
// file. Every key wipes itself when it goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/key/key_material.h"
#include "core/protect/strong_format.h"

namespace quillet {

// False when the cryptography library cannot start (it found no source of randomness) or the
// processor has no AES instructions (libsodium offers AES-256-GCM only with AES-NI and PCLMUL);
// nothing of the strong kind can be written or read then.
[[nodiscard]] bool StrongCryptoReady();

// Fills bytes from the system's cryptographic random source.
void FillRandom(std::span<std::uint8_t> bytes);

// A 32-byte key, overwritten with zeros when it goes.
class SecretKey {
public:
    static constexpr std::size_t kSize = 32;
    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();

    [[nodiscard]] std::uint8_t* data() { return m_bytes.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return m_bytes.data(); }

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};

// The user's secret as the strong kind takes it: the same eight key bytes the legacy cipher is
// derived from, and the volume serial that bound files mix in. Wiped when it goes.
class StrongSecret {
public:
    StrongSecret(const KeyBytes& key, std::uint32_t volumeSerial) : m_key(key), m_volumeSerial(volumeSerial) {}
    StrongSecret(const StrongSecret& other) = default;
    StrongSecret& operator=(const StrongSecret& other) = default;
    ~StrongSecret();

    // What Argon2id hashes: the key bytes, followed for a bound file by the serial (LE32).
    [[nodiscard]] std::size_t passwordInto(std::array<std::uint8_t, kKeyLength + 4>& out, bool bound) const;

private:
    KeyBytes m_key;
    std::uint32_t m_volumeSerial;
};

using RunSalt = std::array<std::uint8_t, 16>;
using FileSalt = std::array<std::uint8_t, 32>;

// Argon2id over the secret with salt and cost; nullopt when the memory it needs cannot be had.
[[nodiscard]] std::optional<SecretKey> DeriveRunKey(const StrongSecret& secret, bool bound, const RunSalt& salt,
                                                    KdfCost cost);

// The two keys of one file: BLAKE2b-512 keyed with the run key over a label and the file's salt,
// split into the body's AES-256-GCM key and the header tag's key.
struct FileKeys {
    SecretKey body;
    SecretKey header;
};
[[nodiscard]] FileKeys DeriveFileKeys(const SecretKey& runKey, const FileSalt& fileSalt);

// The header tag: BLAKE2b-128 keyed with the header key over the tagged bytes of the header.
[[nodiscard]] std::array<std::uint8_t, 16> HeaderTag(const SecretKey& headerKey,
                                                     std::span<const std::uint8_t> taggedBytes);

// The run keys one run has derived, so that Argon2id runs once per run, not once per file: an
// encryption run makes one salt and key for all its files; a decryption run keeps the key of every
// salt it meets.
class RunKeys {
public:
    explicit RunKeys(StrongSecret secret) : m_secret(std::move(secret)) {}

    struct Entry {
        RunSalt salt{};
        KdfCost cost;
        bool bound = false;
        SecretKey key;
    };
    // The key of a new salt for files written with this binding and cost; the same one for every
    // call with the same two. nullptr when the derivation fails.
    const Entry* forWriting(bool bound, KdfCost cost);
    // The key for a file with this salt, cost and binding; nullptr when the derivation fails.
    const Entry* forReading(const RunSalt& salt, KdfCost cost, bool bound);

    // How many times Argon2id ran, for the check that a run derives its key once.
    [[nodiscard]] int derivations() const { return m_derivations; }

private:
    const Entry* derive(const RunSalt& salt, KdfCost cost, bool bound);

    StrongSecret m_secret;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<const Entry*> m_writing;
    int m_derivations = 0;
};

}  // namespace quillet
