/*
 * Destroying SecretBytes hands its bytes to WipeKeyText before the string frees them.
 */
#include "gui/secret_text.h"

#include "core/key/key_material.h"

namespace quillet::gui {

SecretBytes::~SecretBytes() {
    WipeKeyText(m_bytes);
}

}  // namespace quillet::gui
