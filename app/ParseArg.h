// CParseArg: the command-line mode of the tool. It parses the arguments,
// opens the device and fits the firmware file's IC type (which picks the
// flow object's class), runs one operation through g_pDevFlow, prints on the
// console and records the verdict in Result.txt and burn_result.txt.
#pragma once
#include <afx/cstring.h>
#include <afx/file.h>
#include <win/types.h>

#include <utility>

#include "flows/DevOpenFrontEnd.h"

class CParseArg : public CParseArgSurface {
 public:
  static constexpr char kNoOp = static_cast<char>(0xFF);
  static constexpr int kVerdictNone = -1;

  CParseArg() = default;
  ~CParseArg() override;

  // 1 to run the mode, 0 to end at once (the whole command line, program first).
  int Parse_Arg(const CString& strCmdLine);
  int Parse_Arg_Normal(const CString& strCmdLine);
  void AttachParentConsole();
  // Opens Result.txt and the device and fits the image; 1 on success.
  int GetICInfo();
  int LoadICTypeIni();
  int Excute_Arg();
  int Excute_Arg_Normal();
  // The console's close: no reset into ROM.
  void CloseDevice();

  // One text on the console (at most 259 characters) and, whole, in Result.txt.
  void PrintMessage(const CString& strText) override;
  // The same with a constant format; outside texts go in as arguments.
  template <class... Args>
  void PrintFormat(LPCWSTR pszFormat, Args&&... args) {
    CString strText;
    strText.Format(pszFormat, std::forward<Args>(args)...);
    PrintMessage(strText);
  }
  void PrintPrompt();
  // Result.txt of this run. Once its open, a write or its close failed, the
  // run's verdict is lost: CloseResultFile then gives false.
  CString ResultFilePath() const;
  void OpenResultFile();
  bool CloseResultFile(LPCWSTR pszVerdict);
  // The line written and burn_result.txt closed; false when either failed.
  bool WriteBurnResult(int bPass);
  // The one line that says a result file lost the verdict.
  static void ReportUnrecorded(const CString& strFile);
  void ShowUsage();
  void SetHubLocation(DWORD dwPort, DWORD dwHub) override;

  // The verdict of the run: 1 pass, 0 fail, kVerdictNone before one is known.
  int GetVerdict() const { return m_nVerdict; }

  char m_chOp = kNoOp;
  CString m_strFwPath;
  CString m_strSN;
  CString m_strOpWord;
  INT32 m_nFirstDevIndex = 0;
  CStdioFile m_fileResult;
  CString m_strResultDir;
  INT32 m_nConsole = 0;
  DWORD m_dwHubPort = 0;
  DWORD m_dwHubDevInst = 0;
  INT32 m_nSaveResultForm = 0;
  INT32 m_nLogType = 0;
  CStdioFile m_fileBurn;
  int m_nVerdict = kVerdictNone;
  bool m_bResultLost = false;

 private:
  int OpenDevice();
  int LoadImageOrBuiltin();
  int FitICType();
  // The load step's refusal: the status posted, the text traced and printed.
  void Refuse(INT32 nStatus, LPCWSTR pszText);
  void InvalidParameter();
  // A refusal of the command line, before any console is attached.
  void ParseFailure(LPCWSTR pszText);
};

// g_pParseArg as the command-line object it is (start-up creates it as one).
inline CParseArg* GetParseArg() { return static_cast<CParseArg*>(g_pParseArg); }
