/*
 * Presents a ProcessingList as a three-column table of name, size and status. The model keeps its
 * own count of shown rows, which catches up with the list only in rowsAppended and endReplace, so
 * a view never sees rows that were not announced through the matching begin and end calls.
 * Status-column tooltips live in m_reasons keyed by row number and are dropped whenever the whole
 * list is replaced. Checking a name cell writes straight into the list row.
 */
#include "gui/processing_list_model.h"

namespace quillet::gui {

namespace {

Qt::Alignment AlignmentOf(int column) {
    return column == ProcessingListModel::SizeColumn ? Qt::AlignRight | Qt::AlignVCenter
                                                     : Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

ProcessingListModel::ProcessingListModel(ProcessingList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_shownRows(list.size()) {}

// For example, with 5 shown rows and the list grown to 8, rowsAppended(5) announces rows 5 to 7;
// when the list is no longer than firstNew nothing is announced and the count stays.
void ProcessingListModel::rowsAppended(int firstNew) {
    if (m_list.size() > firstNew) {
        beginInsertRows({}, firstNew, m_list.size() - 1);
        // The count is raised between the begin and end calls, so rowCount already reports the new
        // rows when the view reacts to endInsertRows.
        m_shownRows = m_list.size();
        endInsertRows();
    }
}

void ProcessingListModel::rowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ProcessingListModel::allRowsChanged() {
    // The guard keeps an empty table from building an index with row -1.
    if (m_shownRows > 0) {
        emit dataChanged(index(0, 0), index(m_shownRows - 1, ColumnCount - 1));
    }
}

void ProcessingListModel::beginReplace() {
    beginResetModel();
    // Reasons are keyed by row number, which means nothing once the rows are replaced, so they are
    // cleared inside the reset.
    m_reasons.clear();
}

void ProcessingListModel::setReason(int row, const QString& reason) {
    // An empty reason removes the tooltip; in either case only the tooltip role of the status cell
    // is reported changed.
    if (reason.isEmpty()) {
        m_reasons.erase(row);
    } else {
        m_reasons[row] = reason;
    }
    emit dataChanged(index(row, StatusColumn), index(row, StatusColumn), {Qt::ToolTipRole});
}

void ProcessingListModel::endReplace() {
    m_shownRows = m_list.size();
    endResetModel();
}

int ProcessingListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shownRows;
}

int ProcessingListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProcessingListModel::data(const QModelIndex& index, int role) const {
    // Rows the list holds but the view has not yet been told about are answered with nothing.
    if (!index.isValid() || index.row() >= m_shownRows) {
        return {};
    }
    const ListRow& row = m_list.row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case NameColumn:
                    return QString::fromStdString(row.entry->name);
                case SizeColumn:
                    return QString::fromStdString(row.entry->sizeText);
                // Any column other than name and size shows the row's status text.
                default:
                    return QString::fromUtf8(StatusText(row.status));
            }
        case Qt::CheckStateRole:
            if (index.column() == NameColumn) {
                return row.checked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(index.column()));
        case Qt::ToolTipRole:
            if (const auto reason = m_reasons.find(index.row());
                index.column() == StatusColumn && reason != m_reasons.end()) {
                return reason->second;
            }
            return {};
        default:
            return {};
    }
}

bool ProcessingListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check state of the name column is editable; the new state goes into the list row
    // and the whole row is reported changed.
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole) {
        return false;
    }
    m_list.row(index.row()).checked = value.value<Qt::CheckState>() == Qt::Checked;
    rowChanged(index.row());
    return true;
}

Qt::ItemFlags ProcessingListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant ProcessingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(AlignmentOf(section));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kHeadings[ColumnCount] = {"文件名称", "文件大小", "当前状态"};
    // A section outside the three columns gets an empty heading.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(kHeadings[section]) : QString();
}

}  // namespace quillet::gui
