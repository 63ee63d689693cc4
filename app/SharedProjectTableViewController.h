#pragma once

// The library table's data source: one row per entry of the delegate's
// library (not a copy, so a new entry shows on the next reload), and one
// column per identifier, "image" showing the entry's picture and any other
// showing the entry's text under that key. Each picture is decoded once into
// its thumbnail, kept while the library holds the same bytes; a long text is
// shown as its first lines, cut short, and laid out no further.

#include "app/PicturePicker.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

class QTableView;
class SharedLibrary;

class SharedProjectTableViewController : public QAbstractTableModel {
    Q_OBJECT

public:
    // A picture is shown at the size it is kept at.
    static constexpr int kPictureSize = PicturePicker::kMaxSize;
    // The most characters of a line the table shows, and of a tooltip.
    static constexpr qsizetype kShownLineChars = 200;
    static constexpr qsizetype kToolTipChars = 2000;

    // A cell's text from an entry's UTF-8 text: its first two lines, each
    // cut to kShownLineChars, with an ellipsis where anything was left out;
    // its tooltip, cut to kToolTipChars. Only what is shown is converted.
    static QString shownText(std::string_view text);
    static QString toolTipText(std::string_view text);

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

    // How many pictures were decoded so far, each once.
    std::size_t decodedPictures() const { return m_decoded; }

private:
    struct Row {
        std::optional<QImage> thumbnail;
        std::optional<QString> shown;
        std::optional<QString> toolTip;
    };
    Row& rowCache(std::size_t row) const;
    QImage thumbnail(std::size_t row) const;

    QTableView* m_tableView = nullptr;
    const SharedLibrary* m_dataArray;
    QStringList m_identifiers{"image", "info"};
    mutable std::vector<Row> m_rows;
    // Thumbnails by their picture's digest: a reload after a Share decodes
    // only the new entry's.
    mutable QHash<QByteArray, QImage> m_thumbnails;
    mutable std::size_t m_decoded = 0;
};
