#pragma once

// The library table's data source: one row per entry of the delegate's
// library (not a copy, so a new entry shows on the next reload), and one
// column per identifier, "image" showing the entry's picture and any other
// showing the entry's text under that key. Nothing is cached.

#include <QAbstractTableModel>
#include <QStringList>

class QTableView;
class SharedLibrary;

class SharedProjectTableViewController : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kPictureSize = 70;

    // Serves `tableView` from `library`, which the delegate owns and keeps.
    SharedProjectTableViewController(QTableView* tableView, const SharedLibrary* library,
                                     QObject* parent = nullptr);

    QTableView* tableView() const { return m_tableView; }
    void setTableView(QTableView* tableView);
    // The table asks again for the row count and the values.
    void reloadData(const SharedLibrary* library);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QTableView* m_tableView = nullptr;
    const SharedLibrary* m_dataArray;
    QStringList m_identifiers{"image", "info"};
};
