/*
 * Maps each RowStatus to the text the window and command line show, to a stable English code for
 * machine-readable output, and to whether it counts as success. Both switches cover every
 * enumerator. A value that matches none of them falls past the switch to a fallback. IsSuccess
 * does not depend on either string.
 */
#include "core/protect/row_status.h"

namespace quillet {

std::string_view StatusText(RowStatus status) {
    switch (status) {
        case RowStatus::Waiting:
            return "等待";
        case RowStatus::DuplicateRemoved:
            return "自动去除重复项";
        case RowStatus::Encrypted:
            return "加密成功";
        case RowStatus::Decrypted:
            return "解密成功";
        case RowStatus::Verified:
            return "校验成功";
        case RowStatus::ReadFailed:
            return "读取文件失败";
        case RowStatus::TooSmall:
            return "文件体积太小";
        case RowStatus::AlreadyExists:
            return "已经存在一个相同名字的文件";
        case RowStatus::SkipTooLarge:
            return "跳过字节数太多";
        // BodyTooShort shows the same text as the fallback, so only its StatusCode tells it apart
        // in output.
        case RowStatus::BodyTooShort:
            return "未知错误";
        case RowStatus::HeaderDamaged:
            return "文件头被破坏";
        case RowStatus::WrongKey:
            return "文件密码错误";
        case RowStatus::WriteFailed:
            return "写入文件失败";
        case RowStatus::OutsideWorkingDir:
            return "文件不在工作目录中";
        case RowStatus::ChangedDuringRun:
            return "文件在处理中被修改";
        case RowStatus::LinkInPath:
            return "路径中有链接，未处理";
        case RowStatus::ContentDamaged:
            return "文件内容被破坏";
        case RowStatus::StrongUnavailable:
            return "本机不支持安全加密";
        case RowStatus::KeyDerivationFailed:
            return "内存不足，无法计算密钥";
    }
    // Reached only for a value that names no enumerator, such as one cast from an out-of-range
    // integer.
    return "未知错误";
}

// Each code is lower-case and hyphenated, and no two statuses share one, so scripts can match the
// output exactly. These codes stay in English whatever StatusText shows.
std::string_view StatusCode(RowStatus status) {
    switch (status) {
        case RowStatus::Waiting:
            return "waiting";
        case RowStatus::DuplicateRemoved:
            return "duplicate";
        case RowStatus::Encrypted:
            return "encrypted";
        case RowStatus::Decrypted:
            return "decrypted";
        case RowStatus::Verified:
            return "verified";
        case RowStatus::ReadFailed:
            return "read-failed";
        case RowStatus::TooSmall:
            return "too-small";
        case RowStatus::AlreadyExists:
            return "already-exists";
        case RowStatus::SkipTooLarge:
            return "skip-too-large";
        case RowStatus::BodyTooShort:
            return "body-too-short";
        case RowStatus::HeaderDamaged:
            return "header-damaged";
        case RowStatus::WrongKey:
            return "wrong-key";
        case RowStatus::WriteFailed:
            return "write-failed";
        case RowStatus::OutsideWorkingDir:
            return "outside-working-dir";
        case RowStatus::ChangedDuringRun:
            return "changed-during-run";
        case RowStatus::LinkInPath:
            return "link-in-path";
        case RowStatus::ContentDamaged:
            return "content-damaged";
        case RowStatus::StrongUnavailable:
            return "strong-unavailable";
        case RowStatus::KeyDerivationFailed:
            return "key-derivation-failed";
    }
    // The fallback for a value outside the enumerators, kept distinct from every real status's
    // code.
    return "unknown";
}

// Exactly three statuses count as success. Waiting, DuplicateRemoved and every failure,
// ChangedDuringRun included, return false.
bool IsSuccess(RowStatus status) {
    return status == RowStatus::Encrypted || status == RowStatus::Decrypted || status == RowStatus::Verified;
}

}  // namespace quillet
