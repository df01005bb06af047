#pragma once

#include <QAbstractTableModel>
#include <unordered_map>

#include "core/browse/processing_list.h"

namespace quillet::gui {

// The processing list as the list view shows it: name, size and status, with the row's check box
// in the first column.
class ProcessingListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, SizeColumn = 1, StatusColumn = 2, ColumnCount = 3 };

    explicit ProcessingListModel(ProcessingList& list, QObject* parent = nullptr);

    // The list changed behind the model: rows appended from firstNew on, one row's texts or check
    // box, or everything.
    void rowsAppended(int firstNew);
    void rowChanged(int row);
    void allRowsChanged();
    void beginReplace();
    void endReplace();
    // The system's reason for a row's failure ("Permission denied"), shown as the status's tip;
    // an empty text takes it away.
    void setReason(int row, const QString& reason);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ProcessingList& m_list;
    int m_shownRows = 0;
    std::unordered_map<int, QString> m_reasons;
};

}  // namespace quillet::gui
