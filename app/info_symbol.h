#pragma once

#include <wx/window.h>

#include <functional>

namespace zelvo {

// The small "i" in a circle that explains something when clicked. Drawn rather than typed: fonts without the
// circled-i character (Windows' own, under Wine at any DPI) would show a box instead. Its size follows the font
// beside it, so it is as sharp as the text at every DPI. It takes the keyboard focus like a button, and
// Return or Space do what a click does.
class InfoSymbol : public wxWindow {
public:
    // `explanation` is the tooltip and, for screen readers, the symbol's name.
    InfoSymbol(wxWindow* parent, const wxString& explanation, std::function<void()> onClick);

    // Reached with Tab, but never the window's first focus: that belongs to the first control of the job.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return true; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void onPaint(wxPaintEvent& event);
    void onKeyDown(wxKeyEvent& event);

    std::function<void()> onClick;
};

} // namespace zelvo
