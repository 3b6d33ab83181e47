#include "info_symbol.h"

#include "accessibility.h"
#include "window_colours.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

namespace zelvo {

InfoSymbol::InfoSymbol(wxWindow* parent, const wxString& explanation, std::function<void()> onClick)
    : onClick(std::move(onClick)) {
    // Created here rather than by the base's constructor, so that the toolkit asks this class whether it takes
    // the focus.
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip(explanation);
    describeForScreenReaders(*this, {explanation, AccessibleRole::Button, {}, {}});
    joinKeyboardFocusChain(*this);
    SetCursor(wxCursor(wxCURSOR_HAND));
    SetInitialSize(DoGetBestClientSize());
    Bind(wxEVT_PAINT, &InfoSymbol::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        if (IsEnabled()) {
            this->onClick();
        }
    });
    Bind(wxEVT_KEY_DOWN, &InfoSymbol::onKeyDown, this);
    // The focus is shown by filling the circle.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) { Refresh(); event.Skip(); });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) { Refresh(); event.Skip(); });
}

// As tall as a line of the text beside it.
wxSize InfoSymbol::DoGetBestClientSize() const {
    const int side = std::max(GetCharHeight(), 8);
    return wxSize(side, side);
}

void InfoSymbol::onKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE: onClick(); return;
    // A window that wants every key gets Tab too: wxMSW would leave the focus here for good.
    case WXK_TAB: Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward); return;
    default: event.Skip();
    }
}

// A circle of 1/12 of the side, the dot and the stem of the "i" inside; all in device pixels of this window,
// which already carry the DPI, and antialiased.
void InfoSymbol::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) {
        return;
    }
    const wxSize size = GetClientSize();
    const double side = std::min(size.x, size.y);
    const double line = std::max(1.0, side / 12.0);
    const double centreX = size.x / 2.0;
    const double centreY = size.y / 2.0;
    const double radius = side / 2.0 - line / 2.0 - 0.5;
    const wxColour ink = infoColour();
    const bool focused = HasFocus();
    const wxColour letter = focused ? GetParent()->GetBackgroundColour() : ink;

    gc->SetPen(wxPen(ink, static_cast<int>(line + 0.5)));
    gc->SetBrush(focused ? wxBrush(ink) : *wxTRANSPARENT_BRUSH);
    gc->DrawEllipse(centreX - radius, centreY - radius, 2 * radius, 2 * radius);

    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(letter));
    const double stemWidth = side * 0.14;
    const double dot = stemWidth * 1.1;
    gc->DrawEllipse(centreX - dot / 2, centreY - side * 0.30, dot, dot);
    gc->DrawRectangle(centreX - stemWidth / 2, centreY - side * 0.10, stemWidth, side * 0.36);
}

} // namespace zelvo
