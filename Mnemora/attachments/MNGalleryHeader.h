#pragma once

#include <QAbstractButton>

class QLabel;
class MNSymbolView;

// The gallery's header row: a plain-style button over the whole row with the
// expansion chevron, the paperclip and the title "Attachments (n)".
class MNGalleryHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MNGalleryHeader(QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    void setTitle(const QString &title);
    QString title() const;
    QString chevron() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MNSymbolView *m_chevron;
    QLabel *m_title;
};
