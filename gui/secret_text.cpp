#include "gui/secret_text.h"

#include <cstring>

namespace quillet::gui {

SecretBytes::~SecretBytes() {
    // Writes through a volatile pointer, which the compiler may not leave out as a dead store.
    volatile char* bytes = m_bytes.data();
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        bytes[i] = 0;
    }
}

}  // namespace quillet::gui
