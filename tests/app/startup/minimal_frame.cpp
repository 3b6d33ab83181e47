// The yardstick of the start-up time: the least a wxWidgets program does to put a window on the screen.
#include <wx/app.h>
#include <wx/frame.h>

class MinimalApp : public wxApp {
public:
    bool OnInit() override {
        (new wxFrame(nullptr, wxID_ANY, "minimal"))->Show();
        return true;
    }
};

wxIMPLEMENT_APP(MinimalApp);
