#pragma once
// The command-and-response conversation with the instrument over the serial
// device: a break to wake it, commands out, answers collected until the
// prompt has come and the line has gone quiet, and each answer classified by
// a code with a fixed message. Failures are never raised: a port that did not
// open, a silent or garbled line all show up as validation codes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/serial_settings.h"
#include "serial/io_serial.h"
#include "serial/serial_open_params.h"

class CCommandChannel {
public:
    // Read types, each with its own pair of time-outs.
    enum ReadType : int { kReadCommand = 0, kReadKeep = 1, kReadWakeup = 2 };

    // The response buffer and a caller's copy of it: 1023 characters and a NUL.
    static constexpr int kResponseBufferSize = 1024;
    static constexpr int kMaxResponse = kResponseBufferSize - 1;
    static constexpr int kMaxPortName = 25;
    static constexpr uint32_t kQueueSize = 1024;
    // The validation code of a read its deadline ended, the line still sending.
    static constexpr int kNeverComplete = 7;
    // Quiet time after a prompt that ends an answer.
    static constexpr int32_t kPromptQuietMillis = 100;

    CCommandChannel();
    virtual ~CCommandChannel();
    CCommandChannel(const CCommandChannel&) = delete;
    CCommandChannel& operator=(const CCommandChannel&) = delete;

    // The device's own result is dropped on purpose: a port that did not open
    // answers nothing, and the caller learns that from Validate.
    void Open(const SerialSettings& settings);
    void Close();
    bool SendBreak();
    // A length of 0 sends the text up to its NUL. 1024 bytes or more (or a
    // negative length) are refused and nothing is sent.
    bool SendText(const char* pData, int nLength = 0);
    bool SendString(const std::string& strText);

    void SetCommandTimeouts(int32_t nFirst, int32_t nInter) { SetTimeouts(kReadCommand, nFirst, nInter); }
    void SetKeepTimeouts(int32_t nFirst, int32_t nInter) { SetTimeouts(kReadKeep, nFirst, nInter); }
    void SetWakeupTimeouts(int32_t nFirst, int32_t nInter) { SetTimeouts(kReadWakeup, nFirst, nInter); }
    void GetCommandTimeouts(int32_t& nFirst, int32_t& nInter) const { GetTimeouts(kReadCommand, nFirst, nInter); }
    void GetKeepTimeouts(int32_t& nFirst, int32_t& nInter) const { GetTimeouts(kReadKeep, nFirst, nInter); }
    void GetWakeupTimeouts(int32_t& nFirst, int32_t& nInter) const { GetTimeouts(kReadWakeup, nFirst, nInter); }

    // Collects an answer: blocks on the port up to the type's first time-out
    // for its first character, then until the line has been quiet for 100 ms
    // after a prompt or for the inter-character time-out after anything else,
    // or until the buffer is full, and never past the exchange deadline of
    // the first time-out, the quiet that ends an answer and a full buffer at
    // the line rate. A type outside
    // 0..2 reads as a command answer. Returns the response count.
    int Read(int nType, bool bStopAtPrompt);
    // Takes what has arrived, without waiting, onto the response: 0 prompt
    // came, 1 nothing new, 3 characters but no prompt yet, 5 buffer full.
    int Poll();
    void ResetResponse();
    bool PromptAtEnd() const;
    // 0 good, 1 nothing, 2 a byte of 128 or more in a command answer, 3 no
    // prompt at the end, 4 an error answer, 5 buffer full, 6 a wake-up answer
    // without the maker's name, 7 characters kept coming until the read's
    // deadline without completing an answer.
    int Validate(bool bIsCommand) const;
    static std::string ErrorText(int nCode);

    // Longer prompts are cut to the buffer.
    void SetPrompt(const char* pszPrompt);
    void SetPrompt(char cPrompt);
    const char* GetPrompt() const { return m_szPrompt; }
    int GetResponseCount() const { return m_nResponseCount; }

    // The response up to and including the first character of the prompt's
    // first occurrence, cut to the buffer and NUL-ended; an empty text and 0
    // when the response holds no prompt. Returns the characters copied.
    virtual int CopyResponseToPrompt(char* pszOut, size_t nOutSize);
    virtual int GetResponseToPrompt(std::string& strOut);
    // The whole response, cut to the buffer and NUL-ended; returns the
    // characters copied.
    virtual int CopyResponse(char* pszOut, size_t nOutSize);
    virtual int GetResponse(std::string& strOut);

private:
    struct TimeoutPair {
        int32_t nFirst;
        int32_t nInter;
    };

    void SetTimeouts(int nType, int32_t nFirst, int32_t nInter);
    void GetTimeouts(int nType, int32_t& nFirst, int32_t& nInter) const;
    // Where the prompt first occurs in the response, or -1.
    int FindPrompt() const;
    bool ResponseContains(const char* pszText, int nBefore) const;

    TimeoutPair m_timeouts[3] = {{1000, 100}, {1000, 1500}, {3000, 2000}};
    SerialOpenParams m_openParams{};
    char m_szPortName[kMaxPortName + 1] = {};
    CIOSerial m_device;
    char m_szPrompt[kResponseBufferSize] = ">";
    int32_t m_nResponseCount = 0;
    // The last read ended by its deadline, the line still sending.
    bool m_bDeadlinePassed = false;
    char m_szResponse[kResponseBufferSize] = {};
};
