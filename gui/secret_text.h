#pragma once

#include <string>
#include <string_view>

namespace quillet::gui {

// Bytes of a key text, overwritten with zeros when they go, so that no copy of the key stays in
// memory after the key dialog has used it.
class SecretBytes {
public:
    explicit SecretBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    [[nodiscard]] std::string_view view() const { return m_bytes; }

private:
    std::string m_bytes;
};

}  // namespace quillet::gui
