#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class MNExactSegmented;
class QVBoxLayout;

// The content of the app information sheet: name, version line, three pages of
// fixed texts (About, Privacy, Beta terms) with one outbound link each, and two
// close buttons. It reads the build's version information and changes nothing.
class MNAppInformationView : public QWidget
{
    Q_OBJECT
public:
    enum class Page { about, privacy, beta };
    Q_ENUM(Page)

    explicit MNAppInformationView(bool isPL, QWidget *parent = nullptr);

    Page page() const { return m_page; }
    void setPage(Page page);

    // The build's information keys: "MNPublicVersion", "CFBundleShortVersionString",
    // "CFBundleVersion".
    static QVariantMap buildInformation();
    // The first text of "MNPublicVersion", "CFBundleShortVersionString"; else "—".
    static QString publicVersion(const QVariantMap &info);
    // The text of "CFBundleVersion"; else "—".
    static QString build(const QVariantMap &info);
    // "Public beta 1.4 · build 27" / "Wersja testowa 1.4 · kompilacja 27".
    static QString versionLine(bool isPL, const QVariantMap &info);

    // Opens the link only when it parses and its scheme is exactly "https" or
    // "mailto"; anything else does nothing, silently.
    static void open(const QString &link);

signals:
    // Either close button (or Escape in the sheet) asks to close.
    void closeRequested();

private:
    void showPage();
    QWidget *note(const QString &title, const QString &body, const QString &symbol);
    QWidget *outbound(const QString &title, const QString &icon, const QString &url);

    bool m_isPL;
    Page m_page = Page::about;
    MNExactSegmented *m_sections = nullptr;
    QWidget *m_pageContent = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
};
