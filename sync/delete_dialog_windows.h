#pragma once

#include <set>
#include <string>
#include <vector>

#include "sync/confirmation_option.h"

namespace tessary {

// Identifies one open delete dialog: a random UUID in text.
using DeleteDialogId = std::string;

// Where a delete dialog hands what the user did.
class DeleteDialogAnswers {
 public:
  virtual ~DeleteDialogAnswers() = default;

  // The user pressed the button of `option` in dialog `dialogId`.
  virtual void answer(ConfirmationOption option, const DeleteDialogId& dialogId) = 0;
  // The dialog's window was closed without a button: no answer.
  virtual void closedWithoutAnswer(const DeleteDialogId& dialogId) = 0;
};

// The delete dialog windows. The app shows them; tests answer in their place.
class DeleteDialogWindows {
 public:
  virtual ~DeleteDialogWindows() = default;

  // Opens the window of dialog `dialogId`, listing `deletedItems` in their order with one button
  // per option of `enabledOptions`, and returns without waiting for the user. The first button
  // pressed closes the window and goes to answers.answer; a window closed otherwise goes to
  // answers.closedWithoutAnswer. Either may be called before open returns. Called on the main
  // thread.
  virtual void open(const DeleteDialogId& dialogId, const std::vector<std::string>& deletedItems,
                    const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers) = 0;
};

}  // namespace tessary
