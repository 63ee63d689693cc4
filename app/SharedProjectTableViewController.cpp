/*
 * Feeds a table view from the shared library, converting text and decoding pictures only when the
 * view asks for a cell. data looks in the per-row cache first, then goes to the library through
 * shownText, toolTipText or thumbnail. reloadData drops the row cache but leaves the thumbnails,
 * which are found by the picture's bytes and not by row. The library pointer is not owned, and a
 * null one gives an empty table.
 */
#include "app/SharedProjectTableViewController.h"

#include "app/PicturePicker.h"
#include "library/SharedLibrary.h"

#include <QCryptographicHash>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

// The ellipsis comes on top of the limit: 250 characters cut to 200 come back as 201. most must be
// at least 1, since back() needs a character to look at.
QString cut(QString text, qsizetype most) {
    if (text.size() > most) {
        text.truncate(most);
        // The cut may fall between the halves of a surrogate pair; the lone first half is then
        // dropped too.
        if (text.back().isHighSurrogate()) {
            text.chop(1);
        }
        text += QChar(0x2026);
    }
    return text;
}

} // namespace

// The first `most` characters of UTF-8 text (and one more, if there is
// more), converting no more of it than that.
QString head(std::string_view text, qsizetype most) {
    // A UTF-8 character takes at most four bytes, so this window has room for one character more
    // than the limit, which is how cut learns that text was left out. For most = 200 it is 804
    // bytes.
    std::size_t end = std::min(text.size(), std::size_t(most + 1) * 4);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end; // not inside a character
    }
    return cut(QString::fromUtf8(text.data(), qsizetype(end)), most);
}

QString SharedProjectTableViewController::shownText(std::string_view text) {
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos) {
        return head(text, kShownLineChars);
    }
    const std::size_t second = text.find('\n', first + 1);
    QString shown =
        head(text.substr(0, first), kShownLineChars) + QLatin1Char('\n') +
        head(text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                     : second - first - 1),
             kShownLineChars);
    // A second line break also earns an ellipsis, unless cutting the second line already put one
    // there.
    if (second != std::string_view::npos && !shown.endsWith(QChar(0x2026))) {
        shown += QChar(0x2026);
    }
    return shown;
}

QString SharedProjectTableViewController::toolTipText(std::string_view text) {
    return head(text, kToolTipChars);
}

SharedProjectTableViewController::SharedProjectTableViewController(QTableView* tableView,
                                                                   const SharedLibrary* library,
                                                                   QObject* parent)
    : QAbstractTableModel(parent), m_dataArray(library) {
    // m_dataArray is already set here, as setModel makes the view ask for the row count.
    setTableView(tableView);
}

void SharedProjectTableViewController::setTableView(QTableView* tableView) {
    m_tableView = tableView;
    if (m_tableView == nullptr) {
        return;
    }
    // The model comes first: the header has no column 0 to size before it.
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
    m_rows.clear();
    endResetModel();
}

SharedProjectTableViewController::Row&
SharedProjectTableViewController::rowCache(std::size_t row) const {
    // Growing the vector can move the rows, so a returned reference holds only until the count
    // changes; row must be below the count.
    if (m_rows.size() != m_dataArray->count()) {
        m_rows.resize(m_dataArray->count());
    }
    return m_rows[row];
}

QImage SharedProjectTableViewController::thumbnail(std::size_t row) const {
    const auto bytes = m_dataArray->bytes(row, "image");
    if (!bytes || bytes->empty()) {
        return QImage();
    }
    const QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    const auto known = m_thumbnails.constFind(digest);
    if (known != m_thumbnails.constEnd()) {
        return *known;
    }
    ++m_decoded;
    // Bytes that do not decode leave the cell empty, and are not tried again.
    QImage image = PicturePicker::readFitted(data);
    if (!image.isNull()) {
        image =
            image.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_thumbnails.insert(digest, image);
    return image;
}

int SharedProjectTableViewController::rowCount(const QModelIndex& parent) const {
    // Qt asks with a valid parent for child rows, and a table's cells have none.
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
        if (row >= m_dataArray->count()) {
            return QVariant();
        }
        Row& cached = rowCache(row);
        // An unset optional means not tried yet; a null image inside it means tried, with nothing
        // to show.
        if (!cached.thumbnail) {
            cached.thumbnail = thumbnail(row);
        }
        return cached.thumbnail->isNull() ? QVariant() : QVariant(*cached.thumbnail);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return QVariant();
    }
    if (identifier != "info" || row >= m_dataArray->count()) {
        const auto text = m_dataArray->text(row, identifier.toStdString());
        return text ? QVariant(shownText(*text)) : QVariant();
    }
    // A text of many megabytes would be converted and laid out whole on
    // every repaint.
    Row& cached = rowCache(row);
    // Both texts are filled together, so a set shown vouches for toolTip. An entry without text
    // stays unset and is asked for again next time.
    if (!cached.shown) {
        const auto text = m_dataArray->text(row, identifier.toStdString());
        if (!text) {
            return QVariant();
        }
        cached.shown = shownText(*text);
        cached.toolTip = toolTipText(*text);
    }
    return role == Qt::DisplayRole ? QVariant(*cached.shown) : QVariant(*cached.toolTip);
}

QVariant SharedProjectTableViewController::headerData(int section, Qt::Orientation orientation,
                                                      int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    // value gives an empty string for a section out of range.
    return m_identifiers.value(section);
}
