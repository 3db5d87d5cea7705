#include "app/form14.h"

#include "app/help_text.h"
#include "app/interval_table.h"
#include "app/service_address.h"
#include "files/counter_text.h"
#include "files/text_list.h"
#include "files/working_files.h"

TForm14::TForm14(TApplication& app, IBrowserPeerFactory& peers)
    : Memo1(peers.CreateMemo("Memo1")),
      Button1(app, peers.CreateButton("Button1")),
      Button2(app, peers.CreateButton("Button2")),
      Button3(app, peers.CreateButton("Button3")),
      Button4(app, peers.CreateButton("Button4")),
      WebBrowser1(app, peers.CreateWebBrowser("WebBrowser1")),
      Button5(app, peers.CreateButton("Button5")),
      Edit1(peers.CreateEdit("Edit1")),
      Label1(peers.CreateLabel("Label1")),
      Button6(app, peers.CreateButton("Button6")),
      Timer1(app, peers.CreateTimer("Timer1")),
      Timer2(app, peers.CreateTimer("Timer2")),
      Label2(peers.CreateLabel("Label2")),
      Label3(peers.CreateLabel("Label3")),
      ComboBox1(app, peers.CreateComboBox("ComboBox1")),
      Journal(app),
      form_(peers.CreateForm()) {
  caption_ = "Twitter автопостер";
  form_->SetCaption(caption_);
  form_->SetClientSize(543, 555);

  Label1.SetBounds(220, 13, 85, 13);
  Label1.SetCaption("  СчётчикТвитов");
  Label2.SetBounds(16, 64, 44, 13);
  Label2.SetCaption("секунды");
  Label3.SetBounds(64, 63, 31, 13);
  Label3.SetCaption("Label3");

  Memo1.SetBounds(0, 82, 544, 471);
  Memo1.SetText("Memo1");
  Memo1.SetWordWrap(true);
  Memo1.SetScrollBars(TScrollStyle::ssBoth);
  Memo1.SetTabOrder(0);
  Button1.SetBounds(8, 8, 57, 45);
  Button1.SetCaption("Начать");
  Button1.SetTabOrder(1);
  Button2.SetBounds(79, 8, 50, 45);
  Button2.SetCaption("Стоп");
  Button2.SetTabOrder(2);
  Button3.SetBounds(143, 8, 75, 45);
  Button3.SetCaption("Twitter");
  Button3.SetTabOrder(3);
  Button4.SetBounds(311, 8, 97, 45);
  Button4.SetCaption("Редактировать");
  Button4.SetTabOrder(4);
  WebBrowser1.SetBounds(0, 82, 544, 471);
  WebBrowser1.SetTabOrder(5);
  Button5.SetBounds(414, 8, 121, 45);
  Button5.SetCaption("Сохранить твиты");
  Button5.SetTabOrder(6);
  Edit1.SetBounds(224, 32, 75, 21);
  Edit1.SetText("Edit1");
  Edit1.SetTabOrder(7);
  Button6.SetBounds(224, 59, 75, 17);
  Button6.SetCaption("Обнулить");
  Button6.SetTabOrder(8);
  ComboBox1.SetBounds(352, 59, 183, 21);
  ComboBox1.SetText("через сколько секунд постить");
  ComboBox1.SetTabOrder(9);

  // The timers' design values: enabled, as the toolkit makes them.
  Timer1.SetInterval(10000);
  Timer2.SetInterval(1000);

  Button1.SetOnClick([this](void* sender) { Button1Click(sender); });
  Button2.SetOnClick([this](void* sender) { Button2Click(sender); });
  Button3.SetOnClick([this](void* sender) { Button3Click(sender); });
  Button4.SetOnClick([this](void* sender) { Button4Click(sender); });
  Button5.SetOnClick([this](void* sender) { Button5Click(sender); });
  Button6.SetOnClick([this](void* sender) { Button6Click(sender); });
  ComboBox1.SetOnChange([this](void* sender) { ComboBox1Change(sender); });
  Timer1.SetOnTimer([this](void* sender) { Timer1Timer(sender); });
  Timer2.SetOnTimer([this](void* sender) { Timer2Timer(sender); });
  WebBrowser1.SetOnDocumentComplete(
      [this](void* sender, ole::IDispatch* pDisp, const std::string& url) {
        WebBrowser1DocumentComplete(sender, pDisp, url);
      });
  WebBrowser1.SetOnSubmissionAnswer(
      [this](const SubmissionAnswer& answer) { Journal.Answered(answer); });
  WebBrowser1.SetServiceHost(ServiceHost());
}

void TForm14::FormCreate(void* /*Sender*/) {
  // What a save that was killed left beside the working files; nothing else.
  RemoveStaleWorkingFileTemporaries();
  // Both timers are stopped before the files are read, so a failure further down leaves neither of
  // them running.
  Timer1.SetEnabled(false);
  Timer2.SetEnabled(false);
  TStringList index;
  index.LoadFromFile(kIndexFile);
  TStringList interval;
  interval.LoadFromFile(kIntervalFile);
  WebBrowser1.Hide();
  Memo1.SetScrollBars(TScrollStyle::ssNone);
  // The program's own text: in Unicode, never through a code page that may not hold it.
  Memo1.SetUnicodeText(kHelpTextPieces[0]);
  for (std::size_t piece = 1; piece < kHelpTextPieces.size(); ++piece) {
    Memo1.SetUnicodeText(Memo1.UnicodeText() + kHelpTextPieces[piece]);
  }
  // Text() ends each line with CR LF, so an index line "7" arrives as "7" plus a line end.
  Edit1.SetText(index.Text());
  Button6.Hide();
  Label3.SetCaption("1");
  for (const TIntervalRow& row : kIntervalTable) ComboBox1.AddItem(row.Label);
  // Text that is not an integer raises EConvertError here, after the rest of the window is set up.
  // A first line of "120" gives the same interval as the table's two-minute row.
  Timer1.SetInterval(IntervalMilliseconds(ReadCounterText(interval.Strings(0))));
}
