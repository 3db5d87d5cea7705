#pragma once

#include <string>

class TWebBrowser;

// Writes text into every form control named fieldName (exactly, case included) of the
// document the pane shows; true when at least one control received it. A failure while
// one control is looked at ends the whole search silently; other failures reach the caller.
bool FillFormField(TWebBrowser& browser, const std::string& fieldName, const std::string& text);

// Clicks the document's second input element, whatever it is.
void SubmitComposeForm(TWebBrowser& browser);
