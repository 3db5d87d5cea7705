// The tweet list editor: Edit, Save tweets and Reset.
#include "app/form14.h"
#include "files/text_list.h"
#include "files/working_files.h"

void TForm14::Button4Click(void* /*Sender*/) {
  Timer1.SetEnabled(false);
  TStringList tweets;
  tweets.LoadFromFile(kTweetListFile);
  Memo1.SetText(tweets.Text());
  WebBrowser1.Hide();
  Memo1.Show();
  Memo1.SetScrollBars(TScrollStyle::ssBoth);
  Button6.Show();
}

void TForm14::Button5Click(void* /*Sender*/) {
  Timer1.SetEnabled(false);
  Button6.Hide();
  TStringList tweets;
  tweets.SetText(Memo1.Text());
  tweets.SaveToFile(kTweetListFile);
}

void TForm14::Button6Click(void* /*Sender*/) {
  Timer1.SetEnabled(false);
  Edit1.SetText("0");
  TStringList index;
  index.SetText("0");
  index.SaveToFile(kIndexFile);
  // The index set here replaces one that a posting step could not save.
  pendingIndex_.reset();
}
