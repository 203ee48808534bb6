#pragma once

// A message-box handler for the tests of the window: every box is recorded, and answered with the next queued
// button, or OK when none is queued.

#include "shell/MessageBoxes.h"

#include <QList>

#include <deque>

namespace vantor::test {

inline MessageBoxes::Handler recordAndAnswer(QList<MessageRequest>& boxes,
                                             std::deque<QMessageBox::StandardButton>& answers)
{
    return [&boxes, &answers](const MessageRequest& request) {
        boxes << request;
        if (answers.empty())
            return QMessageBox::Ok;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    };
}

} // namespace vantor::test
