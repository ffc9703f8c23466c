// The baseline of MNStartBench: a plain Qt Widgets window of the size the
// program's first window takes, with one label, and nothing else. It links Qt
// Widgets alone, so its start is what any Qt window costs on this machine.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain Qt window"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Plain Qt window")));
    window.resize(1440, 820);
    window.show();
    return application.exec();
}
