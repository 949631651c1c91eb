#pragma once
// Requests built from the form: the unit the station fields name, the link chosen, the options
// ticked, and the rows ticked on a page with the values typed into them.
#include "console/model/main_form.h"
#include "protocol/link.h"
#include "protocol/repeater.h"
#include "protocol/request.h"

namespace omt::console {

// The target as the fields read now; nothing is written back.
protocol::RepeaterRequest TargetFromForm(const ui::MainForm& form, const protocol::Link& link);
// The same for a piece of work: an empty equipment number becomes 255 and, over the SMS link, the
// station telephone loses its blanks, in the fields too, as the workers always left them.
protocol::RepeaterRequest TargetForWork(ui::MainForm& form, const protocol::Link& link);

protocol::ListRequest ListFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                   protocol::ListKind kind);
// The page's ticked rows; with none ticked and the serial link chosen, every row is ticked first.
protocol::QueryRequest QueryFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                     Grid page);
// The page's ticked rows with their new settings.
protocol::SetRequest SetFromForm(ui::MainForm& form, const protocol::Link& link, const protocol::Repeater& repeater,
                                 Grid page);

}  // namespace omt::console
