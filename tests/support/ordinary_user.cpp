/*
 * Runs a check in a forked child that has become the user nobody, and reports the result to the
 * parent through the child's exit code, which is mapped back to a ChildResult.
 */
#include "support/ordinary_user.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace quillet::testing {

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotTest = 2;

}  // namespace

ChildResult AsOrdinaryUser(const std::function<ChildCheck()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group is changed first, because once the user id is no longer root the process may
        // not change its group any more.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(kCannotTest);
        }
        const ChildCheck result = check();
        if (!result.canTest) {
            _exit(kCannotTest);
        }
        if (!result.failure.empty()) {
            std::fprintf(stderr, "%s\n", result.failure.c_str());
        }
        _exit(result.failure.empty() ? kPassed : kFailed);
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal all count as a failure.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return ChildResult::Failed;
    }
    switch (WEXITSTATUS(status)) {
        case kPassed:
            return ChildResult::Passed;
        case kCannotTest:
            return ChildResult::CannotTest;
        default:
            return ChildResult::Failed;
    }
}

}  // namespace quillet::testing
