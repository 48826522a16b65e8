// The least a Qt Widgets program does to show a window: the baseline for the
// start-up time of halvex-vpn, built with the same compiler, flags and Qt.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    return app.exec();
}
