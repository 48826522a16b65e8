#pragma once

#include <QList>

// The test seam of a modal call (a message box, a file chooser): each call
// that comes through is recorded, and answers preset by a test are handed out
// in order in place of running the modal. GUI thread only, like the modals.
template <typename Answer, typename Record>
class PresetAnswers {
public:
    // Tests: answer the next call with `answer` (answers queue up in order).
    static void set_next_answer(const Answer& answer) { preset().append(answer); }
    // Tests: the calls that came through since the last reset().
    static QList<Record> records() { return seen(); }
    // Tests: forget preset answers and records.
    static void reset()
    {
        preset().clear();
        seen().clear();
    }

protected:
    // Records one call; true, with the next preset answer in `answer`, when a
    // test preset one.
    static bool take_preset_answer(const Record& record, Answer& answer)
    {
        seen().append(record);
        if (preset().isEmpty())
            return false;
        answer = preset().takeFirst();
        return true;
    }

private:
    static QList<Answer>& preset()
    {
        static QList<Answer> answers;
        return answers;
    }
    static QList<Record>& seen()
    {
        static QList<Record> records;
        return records;
    }
};
