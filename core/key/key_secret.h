#pragma once

#include <sodium.h>

#include "core/key/key_material.h"

namespace quillet {

// The eight key bytes themselves, which the strong kind of protected file derives its keys from
// (the legacy cipher's key material cannot give them back). Every copy overwrites its bytes with
// zeros when it goes.
class KeySecret {
public:
    KeySecret() = default;
    explicit KeySecret(const KeyBytes& bytes) : m_bytes(bytes) {}
    KeySecret(const KeySecret& other) = default;
    KeySecret& operator=(const KeySecret& other) = default;
    ~KeySecret() { sodium_memzero(m_bytes.data(), m_bytes.size()); }

    [[nodiscard]] const KeyBytes& bytes() const { return m_bytes; }

private:
    KeyBytes m_bytes{};
};

}  // namespace quillet
