#pragma once

#include <QIcon>
#include <QString>

class QPainter;

// The program's icons, drawn with QPainter at the size they are shown: no image file to read and
// no SVG support to load before the window's first paint. Names: "varnix" (the window), "link",
// "open", "save", "savetext", "about", "analysis" (the toolbar). icons/varnix.svg is the window
// icon's drawing for the desktop.
QIcon drawnIcon(const QString &name);

// Draws icon `name` into the square (0, 0) - (side, side) of `painter`; false for an unknown name.
bool drawIcon(QPainter &painter, const QString &name, double side);
