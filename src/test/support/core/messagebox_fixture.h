// Records the message boxes that the core raises while the recorder lives, and gives the answer
// the test chose. The handler may run in any thread; the list is guarded by its own mutex.
#ifndef OSTRINE_TEST_SUPPORT_MESSAGEBOX_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_MESSAGEBOX_FIXTURE_H

#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "util/uiinterface.h"

struct RecordedBox {
    std::string strMessage;
    std::string strCaption;
    unsigned int nStyle;
};

class MessageBoxRecorder
{
public:
    explicit MessageBoxRecorder(bool fAnswerIn = false) : fAnswer(fAnswerIn)
    {
        conn = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& strMessage, const std::string& strCaption, unsigned int nStyle) {
                std::lock_guard<std::mutex> lock(mutex);
                vBoxes.push_back(RecordedBox{strMessage, strCaption, nStyle});
                return fAnswer;
            });
    }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<RecordedBox> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return vBoxes;
    }

private:
    const bool fAnswer;
    std::mutex mutex;
    std::vector<RecordedBox> vBoxes; // guarded by mutex
    boost::signals2::scoped_connection conn;
};

#endif // OSTRINE_TEST_SUPPORT_MESSAGEBOX_FIXTURE_H
