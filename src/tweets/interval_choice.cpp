// The posting interval, chosen from the interval list.
#include "app/form14.h"
#include "app/interval_table.h"
#include "files/text_list.h"
#include "files/working_files.h"

void TForm14::ComboBox1Change(void* /*Sender*/) {
  TStringList interval;
  for (const TIntervalRow& row : kIntervalTable) {
    // Both Unicode: the labels never pass through a code page that could make two alike.
    if (ComboBox1.Text() == row.Label) {
      interval.SetText(row.Seconds);
      interval.SaveToFile(kIntervalFile);
      Timer1.SetInterval(row.Milliseconds);
    }
  }
}
