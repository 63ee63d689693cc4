#include "app/SharedProjectTableViewController.h"

#include "library/SharedLibrary.h"

#include <QHeaderView>
#include <QImage>
#include <QTableView>

SharedProjectTableViewController::SharedProjectTableViewController(QTableView* tableView,
                                                                   const SharedLibrary* library,
                                                                   QObject* parent)
    : QAbstractTableModel(parent), m_dataArray(library) {
    setTableView(tableView);
}

void SharedProjectTableViewController::setTableView(QTableView* tableView) {
    m_tableView = tableView;
    if (m_tableView == nullptr) {
        return;
    }
    m_tableView->setModel(this);
    // Rows tall enough for the picture; the info column takes the rest.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(kPictureSize + 6);
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->resizeSection(0, kPictureSize + 6);
    m_tableView->setIconSize(QSize(kPictureSize, kPictureSize));
    m_tableView->setWordWrap(true);
}

void SharedProjectTableViewController::reloadData(const SharedLibrary* library) {
    beginResetModel();
    m_dataArray = library;
    endResetModel();
}

int SharedProjectTableViewController::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || m_dataArray == nullptr) {
        return 0;
    }
    return int(m_dataArray->count());
}

int SharedProjectTableViewController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_identifiers.size());
}

QVariant SharedProjectTableViewController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || m_dataArray == nullptr || index.row() < 0) {
        return QVariant();
    }
    const auto row = std::size_t(index.row());
    const QString identifier = m_identifiers.value(index.column());
    if (identifier == "image") {
        if (role != Qt::DecorationRole) {
            return QVariant();
        }
        const auto bytes = m_dataArray->bytes(row, "image");
        if (!bytes || bytes->empty()) {
            return QVariant();
        }
        QImage image = QImage::fromData(bytes->data(), int(bytes->size()));
        if (image.isNull()) {
            return QVariant(); // bytes that do not decode leave the cell empty
        }
        return image.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio,
                            Qt::SmoothTransformation);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return QVariant();
    }
    const auto text = m_dataArray->text(row, identifier.toStdString());
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariant SharedProjectTableViewController::headerData(int section, Qt::Orientation orientation,
                                                      int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    return m_identifiers.value(section);
}
