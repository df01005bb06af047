#include "core/browse/processing_list.h"

#include <unordered_set>
#include <utility>

#include "core/browse/delete_item.h"

namespace quillet {

void ProcessingList::addItem(const FileNode& node) {
    const auto [existing, added] = m_rowOfRecord.try_emplace(&node.entry, m_rows.size());
    if (added) {
        m_rows.push_back(ListRow{&node.entry, true, RowStatus::Waiting});
    } else {
        // The row keeps its place and its check mark; only its status tells the user it was seen.
        m_rows[existing->second].status = RowStatus::DuplicateRemoved;
    }
}

void ProcessingList::addFolder(const FileNodes& siblings, std::size_t first) {
    // Each pending entry is a list of siblings and the next of them to visit. An explicit stack
    // keeps a deep folder tree from exhausting the thread's stack.
    std::vector<std::pair<const FileNodes*, std::size_t>> pending{{&siblings, first}};
    while (!pending.empty()) {
        auto& [nodes, next] = pending.back();
        if (next >= nodes->size()) {
            pending.pop_back();
            continue;
        }
        const FileNode& node = *(*nodes)[next++];
        if (node.hasChildren()) {
            pending.emplace_back(&node.children, 0);
        } else {
            addItem(node);
        }
    }
}

void ProcessingList::addNode(const FileNode& node) {
    if (node.hasChildren()) {
        addFolder(node.children);
    } else {
        addItem(node);
    }
}

void ProcessingList::removeRowsFor(const FileNode& node) {
    std::unordered_set<const FileEntry*> going;
    std::vector<const FileNode*> pending{&node};
    while (!pending.empty()) {
        const FileNode* current = pending.back();
        pending.pop_back();
        going.insert(&current->entry);
        for (const auto& child : current->children) {
            pending.push_back(child.get());
        }
    }
    std::erase_if(m_rows, [&](const ListRow& listRow) { return going.contains(listRow.entry); });
    m_rowOfRecord.clear();
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        m_rowOfRecord.emplace(m_rows[index].entry, index);
    }
}

void ProcessingList::checkAll() {
    for (ListRow& listRow : m_rows) {
        listRow.checked = true;
    }
}

void ProcessingList::invertChecks() {
    for (ListRow& listRow : m_rows) {
        listRow.checked = !listRow.checked;
    }
}

void ProcessingList::clear() {
    m_rows.clear();
    m_rowOfRecord.clear();
}

void BrowseState::handOver(FileTree fresh) {
    // The rows refer to the old tree's records, so they go before the records do.
    m_list.clear();
    ClearTree(m_tree);
    m_tree = std::move(fresh);
}

void BrowseState::removeItem(const FileNode& node) {
    m_list.removeRowsFor(node);
    (void)RemoveFromTree(m_tree, node);
}

FileTree BrowseState::takeTree() {
    m_list.clear();
    return std::exchange(m_tree, FileTree{});
}

}  // namespace quillet
