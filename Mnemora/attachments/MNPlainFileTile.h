#pragma once

#include "attachments/MNAsset.h"

#include <QWidget>

// The tile of an attachment the gallery cannot preview: the document symbol,
// the name, the format as the service wrote it and the size, on a faint
// rounded backdrop. It reacts to no click.
class MNPlainFileTile : public QWidget
{
    Q_OBJECT
public:
    explicit MNPlainFileTile(const MNAsset &asset, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
