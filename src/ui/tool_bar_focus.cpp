/*
 * Gives each button a tool bar holds at call time Tab-only focus, so the keyboard can reach it.
 */
#include "ui/tool_bar_focus.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

namespace zelvo {

void MakeTabReachable(QToolBar& Bar)
{
    for (QAction* Action : Bar.actions())
        if (auto* Button = qobject_cast<QToolButton*>(Bar.widgetForAction(Action)))
            Button->setFocusPolicy(Qt::TabFocus);
}

}  // namespace zelvo
