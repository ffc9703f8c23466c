#pragma once

#include <QWidget>

// The small label bubble under an icon-only page tab. It always keeps the size
// its title needs (never wraps or truncates) and takes no clicks; the caller
// positions it and decides when it shows. Its shadow extends below it, into its
// parent.
class MNCompactNavTooltip : public QWidget
{
    Q_OBJECT
public:
    explicit MNCompactNavTooltip(const QString &title = QString(), QWidget *parent = nullptr);

    static constexpr int horizontalPadding = 11;
    static constexpr int verticalPadding = 7;
    static constexpr qreal radius = 8;

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
};
