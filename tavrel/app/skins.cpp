#include "tavrel/app/skins.h"

#include <array>

namespace {

struct Skin {
    const char* name;
    const char* button;     // button face
    const char* buttonEdge; // its border
    const char* buttonText;
    const char* hover;
    const char* menu; // menu and menu bar background
    const char* menuText;
    const char* accent; // menu highlight, slider handle, progress
    int radius;
};

constexpr std::array<Skin, 11> skins{{
    {"Black Brilliant", "#1c1c1c", "#5a5a5a", "#f2f2f2", "#333333", "#111111", "#eeeeee", "#d4a017",
     3},
    {"Dark Metal", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #6b6e72,stop:1 #3d4044)", "#2a2c2e",
     "#f0f0f0", "#7d8186", "#3a3c3f", "#e8e8e8", "#8fb4d9", 2},
    {"Ampix", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #fbfbfb,stop:1 #d9dde3)", "#9aa3ad",
     "#1d2733", "#eef3f8", "#eef1f4", "#1d2733", "#e0701d", 4},
    {"Blue Light", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #eaf3fd,stop:1 #bcd6f2)", "#6b98c9",
     "#0f2f55", "#d6e8fb", "#e4effb", "#0f2f55", "#2f7bd1", 3},
    {"Smart Style", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f7f7f7,stop:1 #dcdcdc)", "#8c8c8c",
     "#202020", "#ededed", "#f0f0f0", "#202020", "#4d8f3b", 6},
    {"Superiority", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #55504a,stop:1 #2e2a26)", "#1a1815",
     "#f5e6c8", "#6a645c", "#2b2824", "#f5e6c8", "#c9a04e", 2},
    {"Smart Style Blue", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f3f8ff,stop:1 #c9dcf5)",
     "#7f9fc8", "#132e52", "#e3eefc", "#e8f0fb", "#132e52", "#3e74c2", 6},
    {"Snow Leopard", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #ffffff,stop:1 #e2e2e2)",
     "#a8a8a8", "#262626", "#f2f2f2", "#f6f6f6", "#262626", "#3d86e0", 8},
    {"Fine Vector", "#f4f4f4", "#5f6f7f", "#1e2a36", "#ffffff", "#fafafa", "#1e2a36", "#5f6f7f", 0},
    {"Air2", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f8fcff,stop:1 #dfeef8)", "#9cc3dd",
     "#19384d", "#eef7fd", "#f2f8fc", "#19384d", "#53a6d9", 10},
    {"Smart Style Silver", "qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f5f6f7,stop:1 #c8ccd0)",
     "#868b91", "#1f2327", "#e6e8ea", "#eceef0", "#1f2327", "#6d7782", 6},
}};

} // namespace

namespace Skins {

int count() {
    return int(skins.size());
}

QString name(int index) {
    if (index < 0 || index >= count()) return {};
    return QString::fromLatin1(skins[size_t(index)].name);
}

QString styleSheet(int index) {
    if (index < 0 || index >= count()) return {};
    const Skin& s = skins[size_t(index)];
    return QStringLiteral(
               "QPushButton, QToolButton { background: %1; border: 1px solid %2; color: %3;"
               " border-radius: %8px; padding: 2px 6px; }"
               "QPushButton:hover, QToolButton:hover { background: %4; }"
               "QPushButton:disabled { color: #909090; }"
               "QPushButton:pressed, QToolButton:checked { background: %7; color: %5; }"
               "QMenuBar, QMenu { background: %5; color: %6; }"
               "QMenuBar::item:selected, QMenu::item:selected { background: %7; color: %5; }"
               "QGroupBox { border: 1px solid %2; border-radius: %8px; margin-top: 14px; }"
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
               "QSlider::groove:vertical { background: %2; border-radius: 2px; width: 6px; }"
               "QSlider::groove:horizontal { background: %2; border-radius: 2px; height: 6px; }"
               "QSlider::handle:vertical { background: %7; border: 1px solid %2; border-radius: "
               "3px;"
               " height: 14px; margin: 0 -6px; }"
               "QSlider::handle:horizontal { background: %7; border: 1px solid %2;"
               " border-radius: 3px; width: 14px; margin: -6px 0; }"
               "QProgressBar { border: 1px solid %2; border-radius: 3px; text-align: center; }"
               "QProgressBar::chunk { background: %7; }")
        .arg(QLatin1String(s.button), QLatin1String(s.buttonEdge), QLatin1String(s.buttonText),
             QLatin1String(s.hover), QLatin1String(s.menu), QLatin1String(s.menuText),
             QLatin1String(s.accent), QString::number(s.radius));
}

} // namespace Skins
