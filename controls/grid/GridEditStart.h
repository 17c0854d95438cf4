// What starts an in-place edit of a grid cell.
#pragma once

#include <QString>

// Why an edit starts. The key or text that starts an edit is told apart from
// the click or key that only opens it: typed text always replaces the cell's
// text, even a space or "%", while Tab and the page and arrow keys select it.
struct GridEditStart {
    enum Kind { Mouse, Key, Typed };
    Kind kind = Mouse;       // Mouse: a click, a double click or F2
    int vk = 1;              // Key: the key code (Tab, Return, Backspace, page and arrow keys)
    QString text;            // Typed: the text typed

    static GridEditStart FromMouse() { return {}; }
    static GridEditStart FromKey(int vk) { return {Key, vk, {}}; }
    static GridEditStart FromText(const QString& text) { return {Typed, 0, text}; }
};
