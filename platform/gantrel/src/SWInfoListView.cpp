// Label and value rows.
#include <SWInfoListView.h>

#include <cstdarg>

#include <SWResources.h>

#include "Text.h"

using namespace gantrel;

// Shows label and value pairs as rows of a two-column list. The constructor adds both columns at
// once, so rows can be appended right away. The AppendItem variants turn ids or formats into plain
// text and meet in _Append, which returns the row that SetItemInfo takes later to change the
// value.
SWInfoListView::SWInfoListView(HINSTANCE hInstance, SWObject* pParent, DWORD dwId, DWORD dwLabelTitleId,
                               DWORD dwValueTitleId)
    : SWListView(hInstance, pParent, dwId, 0x0004, 0, 0, 0, 0, 0) {
  dwInitColumns(0, -1, dwLabelTitleId, dwValueTitleId, 0);
}

int SWInfoListView::_Append(const char* pszLabel, const char* pszValue) {
  // The current count is the index just past the last row, so the new row goes to the end.
  int row = iInsertItem(static_cast<int>(dwGetItemCount()), pszLabel, -1);
  // The value is passed as an argument of "%s" and never as the format, so "50%" in a value stays
  // as written.
  SetSubItemText(row, 1, "%s", pszValue);
  return row;
}

int SWInfoListView::AppendItem(DWORD dwLabelId, DWORD dwValueId) {
  return _Append(SWFindString(dwLabelId), SWFindString(dwValueId));
}

int SWInfoListView::AppendItem(DWORD dwLabelId, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // Formatted into a named array, because constData() points into it and must stay valid through
  // _Append.
  QByteArray value = FormatV(pszFormat, args).toUtf8();
  va_end(args);
  return _Append(SWFindString(dwLabelId), value.constData());
}

int SWInfoListView::AppendItem(const char* pszLabel, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QByteArray value = FormatV(pszFormat, args).toUtf8();
  va_end(args);
  return _Append(pszLabel, value.constData());
}

int SWInfoListView::AppendItem2s(const char* pszLabel, const char* pszValue) { return _Append(pszLabel, pszValue); }

void SWInfoListView::SetItemInfo(int iRow, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  QByteArray value = FormatV(pszFormat, args).toUtf8();
  va_end(args);
  SetSubItemText(iRow, 1, "%s", value.constData());
}

void SWInfoListView::SetItemInfo(int iRow, DWORD dwValueId) { SetSubItemText(iRow, 1, "%s", SWFindString(dwValueId)); }

void SWInfoListView::SizeColumnsToText() {
  SetColumnWidth(0, LVSCW_AUTOSIZE);
  // The value column comes second: sizing column 0 turns the stretching of the last section off,
  // and this call turns it on again.
  SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
}
