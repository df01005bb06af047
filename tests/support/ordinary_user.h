#pragma once

#include <functional>
#include <string>

namespace quillet::testing {

// What a check run as an ordinary user found: nothing (passed), a failure, or that the situation
// it needs could not be set up.
struct ChildCheck {
    bool canTest = true;
    std::string failure;
};

enum class ChildResult { Passed, Failed, CannotTest };

// Tests run as root here, and root may read and write anywhere whatever a folder's mode, so checks
// of refused access run in a child process that has become the user "nobody" first. A failure is
// printed by the child on standard error.
[[nodiscard]] ChildResult AsOrdinaryUser(const std::function<ChildCheck()>& check);

}  // namespace quillet::testing
