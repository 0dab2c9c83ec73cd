/*
 * Counts deferrals out and back in through a weak link, so completing one after its counter is
 * gone does nothing.
 */
#include "platform/ui/ActivationArgs.h"

namespace Tolvane::Platform {

void Deferral::Complete()
{
    if (m_completed)
        return;
    // Set first, so a re-entrant call returns above.
    m_completed = true;
    if (m_onComplete)
        m_onComplete();
}

std::shared_ptr<Deferral> DeferralCounter::take()
{
    ++m_taken;
    return std::make_shared<Deferral>([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        ++self->m_completed;
        if (self->pending() == 0 && self->m_onAllCompleted)
            self->m_onAllCompleted();
    });
}

} // namespace Tolvane::Platform
