#include "platform/ActivationPolicy.h"

ActivationPolicy& ActivationPolicy::shared()
{
    static ActivationPolicy* policy = new ActivationPolicy;
    return *policy;
}

void ActivationPolicy::set(ActivationPolicyKind policy)
{
    if (policy == current_)
        return;
    current_ = policy;
    emit changed(policy);
}
