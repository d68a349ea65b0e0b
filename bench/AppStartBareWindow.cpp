// The baseline of AppStartBench: a bare Qt main window, nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Bare Qt Window");
    window.resize(1024, 640);
    window.show();
    return QApplication::exec();
}
