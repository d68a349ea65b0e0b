// sorven-uikit-gallery: every control of the UI kit, in each of its states,
// on one styled window. With --screenshot it writes the window as a PNG and
// ends; otherwise it stays open for a person (or a test driving the
// pointer). Either way it prints one JSON line, once the window is laid
// out, naming each checked control's rectangle in window coordinates.
#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/uikit/MakeView.h"
#include "app/uikit/StyledWindow.h"
#include "app/uikit/WidgetServices.h"
#include "tools/console/Usage.h"
#include "tools/sorven-uikit-gallery/GallerySection.h"

namespace {

constexpr const char* usageText =
    "usage: sorven-uikit-gallery [--page PAGE] [--screenshot FILE]\n"
    "  Shows the controls of the UI kit in each of their states on one window and\n"
    "  prints {\"event\":\"shown\",\"controls\":{NAME:[x,y,width,height],...}} once it\n"
    "  is laid out.\n"
    "  --page PAGE        kit (the default), controls or canvas\n"
    "  --screenshot FILE  write the window as a PNG to FILE, then end\n";

constexpr const char* windowTitle = "Sorven UI Kit Gallery";

QJsonObject controlRectangles(QWidget* window) {
    QJsonObject controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->objectName().startsWith(QLatin1String("gallery."))) continue;
        const QPoint at = widget->mapTo(window, QPoint(0, 0));
        controls.insert(widget->objectName(), QJsonArray{at.x(), at.y(), widget->width(), widget->height()});
    }
    return controls;
}

void announce(QWidget* window) {
    const QJsonObject line{{"event", "shown"}, {"controls", controlRectangles(window)}};
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Each page fits a 1280 x 720 screen.
bool buildPage(const std::string& page, QWidget* content) {
    using namespace sorven;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(12, 4, 12, 12);
    grid->setSpacing(10);
    if (page == "kit") {
        grid->addWidget(gallery::styledControlsSection(), 0, 0);
        grid->addWidget(gallery::extensionsSection(), 1, 0);
        grid->addWidget(gallery::canvasSection(), 0, 1, 2, 1);
        grid->addWidget(gallery::hintableSection(content), 0, 2);
        grid->addWidget(gallery::toastSection(), 1, 2);
    } else if (page == "controls") {
        grid->addWidget(gallery::controlsSection(), 0, 0);
    } else if (page == "canvas") {
        grid->addWidget(gallery::canvasControlsSection(content), 0, 0);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace sorven;
    if (tools::asksForHelp(argc, argv)) return tools::printUsage(usageText);
    std::string screenshot;
    std::string page = "kit";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc && argv[i + 1][0] != '\0')
            screenshot = argv[++i];
        else if (arg == "--page" && i + 1 < argc)
            page = argv[++i];
        else if (arg == "--screenshot")
            return tools::usageError("sorven-uikit-gallery", "--screenshot needs a file", usageText);
        else
            return tools::usageError("sorven-uikit-gallery", "unknown argument " + arg, usageText);
    }

    QApplication app(argc, argv);
    // The controls' helpers, as the application makes them before any window.
    WidgetServices widgets;
    // A picture shows every control at rest, not halfway through a fade.
    if (!screenshot.empty()) widgets.animator().setInstant(true);

    std::unique_ptr<StyledWindow> window(make<StyledWindow>());
    auto* content = new QWidget;
    if (!buildPage(page, content)) return tools::usageError("sorven-uikit-gallery", "unknown page " + page, usageText);
    window->present(content, windowTitle);
    window->move(0, 0);
    window->show();

    if (!screenshot.empty()) {
        QTimer::singleShot(0, [&] {
            announce(window.get());
            const bool saved = window->grab().save(QString::fromStdString(screenshot), "PNG");
            if (!saved) std::fprintf(stderr, "sorven-uikit-gallery: cannot write %s\n", screenshot.c_str());
            QApplication::exit(saved ? 0 : 1);
        });
    } else {
        QTimer::singleShot(0, [&] { announce(window.get()); });
    }
    return app.exec();
}
