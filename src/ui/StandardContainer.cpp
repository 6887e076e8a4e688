/*
 * Builds a container's children from XML layout, then updates, draws, searches and navigates them
 * as one node of the interface tree. ReadProperties and CreateChildFromXml call each other through
 * nested elements and files, with ReadLayoutFile guarding against loops. Update runs the children
 * under a UIParentScope and remembers plain, idle ones in m_rest so that later passes can skip
 * them. Draw works out an effective colour and alpha first, because the children multiply theirs
 * by it through ApplyColorAlpha. Handlers can destroy the container in the middle of a call, so
 * methods that run them hold a guard and test it before touching members again.
 */
#include "ui/StandardContainer.h"

#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "core/LLog.h"
#include "core/LStr.h"
#include "core/LXML.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

// The layout files being read, outermost first: a file that includes itself
// (directly or through others) is refused instead of recursing.
std::vector<std::string>& FilesBeingRead() {
    // One list serves all reads, so a nested ReadLayoutFile call sees the files its callers are
    // still inside.
    static std::vector<std::string> files;
    return files;
}

// Folds ASCII case and slashes, so "UI\Menu.xml" and "ui/menu.xml" share the key "ui/menu.xml".
// Nothing else is resolved: "ui/./menu.xml" is a different key, and a loop spelled that way ends
// at the depth limit instead.
std::string FileKey(const char* path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

StandardContainer::StandardContainer(StandardContainer* parent) : StandardComponent(parent) {
    m_holdsChildren = true;
}

// The children go first, while the templates and the cursor registration are still in place. The
// stored templates are owned here. The cursor interface was handed this pointer, so it has to be
// told before the object is gone.
StandardContainer::~StandardContainer() {
    DetachAllChildren();
    for (auto& entry : m_templates) delete entry.second;
    m_templates.clear();
    if (m_cursorPriority >= 0 || m_hoverListed) GetCursorInterface().RemoveCursorContainer(this);
}

StandardComponent* StandardContainer::GetChild(int index) const {
    return index >= 0 && index < int(m_children.size()) ? m_children[size_t(index)] : nullptr;
}

// Null means the key is absent, while a tag with no text still gives a pointer. The text belongs
// to m_tags and dies when the tags are read again.
const char* StandardContainer::FindTag(const char* key) const {
    if (!key) return nullptr;
    auto found = m_tags.find(key);
    return found == m_tags.end() ? nullptr : found->second.c_str();
}

void StandardContainer::SetCursorPriority(int priority) {
    m_cursorPriority = priority;
    if (priority >= 0) GetCursorInterface().AddCursorContainer(this, priority);
}

void StandardContainer::PreUpdate(float) {
    // This is the default for the frame: Draw puts the standard cursor in its place when this
    // container is the cursor container.
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    // Bound again after a key map is read.
    if (!m_controlsBound || m_controlsGeneration != UIControlsGeneration()) {
        m_controlsBound = true;
        m_controlsGeneration = UIControlsGeneration();
        m_okay = UIControl("okay");
        m_cursorKeys[0] = UIControl("cursorKey_Up");
        m_cursorKeys[1] = UIControl("cursorKey_Down");
        m_cursorKeys[2] = UIControl("cursorKey_Left");
        m_cursorKeys[3] = UIControl("cursorKey_Right");
    }
}

void StandardContainer::Update(float dt) {
    // Child updates, events and menu presses can delete this container. The guard is tested after
    // each of them, before any member is used.
    const UIAliveGuard self(this);
    if (m_cursorHover) {
        // A hover container is listed only while it is shown and the cursor is over it. Comparing
        // with m_hoverListed makes the calls happen on entering and leaving, not on each update.
        const bool want = m_cursorPriority >= 0 && IsShownInTree() && IsCursorOver();
        if (want != m_hoverListed) {
            m_hoverListed = want;
            if (want)
                GetCursorInterface().AddCursorContainer(this, m_cursorPriority, true);
            else
                GetCursorInterface().RemoveCursorContainer(this);
        }
    }
    StandardComponent::Update(dt);
    if (!self) return;
    // A child's update may close children (or this container): walk by index
    // and re-read the count.
    const UIParentScope scope(this, m_enabled);
    // Still set, the flag means an outer pass over these children is running further up the stack.
    // This branch leaves m_rest and m_awake alone, so the outer pass can go on with them.
    if (m_restPassing) {
        // Updated again from inside a child's update: no child rests here.
        for (size_t i = 0; self && i < m_children.size(); ++i) {
            m_children[i]->WakeFromRest();
            m_children[i]->Update(dt);
        }
        if (!self) return;
    } else {
        const UIFrameworkState& state = GetUIFrameworkState();
        const StandardComponent* cursorContainer = state.cursorContainer.Get();
        const StandardComponent* highlight = state.highlightOwner.Get();
        // Skipped updates all read the same now: only inside an interface
        // update that holds one.
        const bool restful = ui_detail::nowHolds > 0 && UIParentScope::Find(this) == &scope &&
                             !(cursorContainer && cursorContainer->m_parent == this) &&
                             !(highlight && highlight->m_parent == this);
        // LeaveRestOf reads this flag to tell a call from inside the pass from one between passes.
        m_restPassing = true;
        // Both times are kept because a child that was skipped counts as updated at the time of
        // the pass that skipped it.
        m_restPrevNow = m_restNow;
        m_restNow = UINow();
        // Old records hold only for the same number of children, the same layout stamp and the
        // same container rectangle, since m_rest stores absolute edges by child index.
        m_restUse = restful && m_restValid && m_rest.size() == m_children.size() &&
                    m_restStamp == UIParentScope::LayoutStamp() && m_restRect.x == scope.rect.x &&
                    m_restRect.y == scope.rect.y && m_restRect.width == scope.rect.width &&
                    m_restRect.height == scope.rect.height;
        m_restUnder = scope.enabledInTree && cursorContainer && scope.holdsCursorContainer;
        // Starting over also resets m_restBounds. TakeRestOf only widens that box, so while
        // records are reused it may be larger than the children now resting.
        if (!m_restUse) {
            m_rest.assign(m_children.size(), RestEntry{});
            m_awake.clear();
            m_restBounds = RestEntry{};
            m_restStamp = UIParentScope::LayoutStamp();
            m_restRect = scope.rect;
        }
        // Set before the children run, so that LeaveRestOf, called from within a child's update,
        // can clear it and force a rebuild next time.
        m_restValid = restful;
        RefreshRestSkip(scope);
        // Sparse while the resting children stay skipped: only the others
        // (the last update's list) are visited, in order.
        const bool sparseStart = m_restUse && m_restSkip && !CursorNearResting();
        m_awakeNext.clear();
        // The count taken here bounds the walk: a child appended during the pass waits for the
        // next update.
        const size_t count = m_children.size();
        size_t k = m_reverse ? m_awake.size() : 0;
        for (size_t step = 0; self && step < count; ++step) {
            size_t i = m_reverse ? count - 1 - step : step;
            // With six children and m_awake holding 1 and 4, the forward walk updates 1, jumps to
            // 4, then finds the list used up and stops. The condition is tested at each step
            // because a child's update can change the layout or bring the cursor near a resting
            // child.
            if (sparseStart && m_restSkip && !CursorNearResting()) {
                // The next listed child at or past i in this direction.
                if (m_reverse) {
                    while (k > 0 && m_awake[k - 1] > i) --k;
                    if (k == 0) break;
                    i = m_awake[--k];
                } else {
                    while (k < m_awake.size() && m_awake[k] < i) ++k;
                    if (k == m_awake.size()) break;
                    i = m_awake[k++];
                }
                // Keeping step in line with i lets the walk turn dense halfway: after a jump to
                // child 4 it goes on with 5, repeating nothing.
                step = m_reverse ? count - 1 - i : i;
            } else if (SkipsRestingChild(i)) {
                continue;
            }
            // An earlier child's update may have removed children, leaving this index past the
            // end.
            if (i >= m_children.size()) continue;
            UpdateChildAt(i, dt, scope, self);
        }
        if (self) {
            // The reverse walk collects indices as 5, 3, 0, but the sparse search above expects
            // m_awake in ascending order.
            if (m_reverse) std::reverse(m_awakeNext.begin(), m_awakeNext.end());
            m_awake.swap(m_awakeNext);
        }
        if (!self) return;
        m_restPassing = false;
        // A layout change during the pass means the edges recorded before and after it may not
        // belong together, so the next pass starts afresh.
        if (m_restStamp != UIParentScope::LayoutStamp() || UIParentScope::Find(this) != &scope)
            m_restValid = false;
    }
    UIFrameworkState& state = GetUIFrameworkState();
    static UINamedControl s_leftClick("left_click");
    // Only the container that holds the capture reports a click outside itself. The handler may
    // well close it, hence the test after the event.
    if (state.captureDisplay.Get() == this && s_leftClick.Active() && !IsCursorOver()) {
        FireEvent("ClickOut", nullptr);
        if (!self) return;
    }
    if (m_controllerMenu) {
        MenuNavigation();
        if (!self) return;
    }
    if (state.cursorContainer.Get() == this && m_cursorPriority >= 0)
        GetCursorInterface().SetCursorHidden(false);
}

// Updates one child and decides whether it may be skipped next time. The child loses its resting
// mark before it runs and has to earn it again through TakeRestOf.
void StandardContainer::UpdateChildAt(size_t index, float dt, const UIParentScope& scope,
                                      const UIAliveGuard& self) {
    StandardComponent* child = m_children[index];
    // Set before the child runs, because LeaveRestOf compares against it to tell which children
    // this pass has already gone by.
    m_restIndex = index;
    if (index < m_rest.size()) m_rest[index].resting = false;
    // If the passes ran at times 100 and 116, a child woken in the second one gets 100 as its
    // hover start, the time of the pass that last skipped it.
    if (child->m_resting) {
        child->m_resting = false;
        child->m_hoverStart = m_restPrevNow;
    }
    child->Update(dt);
    if (!self) return;
    // Only a child's update or a child leaving rest changes what this reads.
    const bool holds =
        m_restValid && m_restStamp == UIParentScope::LayoutStamp() && UIParentScope::Find(this) == &scope;
    // The child's own update may have removed or replaced it, so rest is recorded only if the same
    // pointer still stands at this index.
    if (holds && index < m_rest.size() && m_children[index] == child) TakeRestOf(index, scope);
    // A child that did not come to rest is listed for the next sparse walk. Resting ones stay off
    // the list.
    if (index < m_rest.size() && !m_rest[index].resting) m_awakeNext.push_back(uint32_t(index));
    m_restSkip = m_restUse && holds;
    m_restCursorX = float(scope.GetState().cursorX);
    m_restCursorY = float(scope.GetState().cursorY);
}

// Skipping needs reusable records, an unchanged layout stamp and this pass's own scope still in
// force. The cursor is copied as floats, the type of the recorded edges.
void StandardContainer::RefreshRestSkip(const UIParentScope& scope) {
    m_restSkip = m_restUse && m_restValid && m_restStamp == UIParentScope::LayoutStamp() &&
                 UIParentScope::Find(this) == &scope;
    m_restCursorX = float(scope.GetState().cursorX);
    m_restCursorY = float(scope.GetState().cursorY);
}

// Records a child as resting if nothing in it is under way: no animation, hover, tooltip or
// delayed trigger, and neither the highlight nor the cursor container. A new kind of pending work
// in StandardComponent needs a test here too, or it would stall while the child is skipped.
void StandardContainer::TakeRestOf(size_t index, const UIParentScope& scope) {
    StandardComponent* c = m_children[index];
    // Negative means not worked out yet; the answer is then kept. The typeid comparison is exact,
    // so a derived class, whose Update may do more, does not rest.
    if (c->m_plainUpdate < 0) c->m_plainUpdate = typeid(*c) == typeid(StandardComponent) ? 1 : 0;
    const UIFrameworkState& state = GetUIFrameworkState();
    if (!c->m_plainUpdate || !c->m_animationPlayer.IsIdle() || c->m_hovered || c->m_tooltipShowing ||
        !c->m_delayedTriggers.empty() || state.highlightOwner.Get() == c || state.cursorContainer.Get() == c)
        return;
    // The rectangle as its update works it out (StandardComponent::Update).
    float x, y, w, h;
    c->m_region.Resolve(scope.rect.width, scope.rect.height, x, y, w, h);
    x += scope.rect.x;
    y += scope.rect.y;
    // Entries hold edges, not sizes: in a container at x 100, a region resolved to x 10 and width
    // 50 is stored as left 110, right 160.
    m_rest[index] = RestEntry{x, y, x + w, y + h, true};
    RestEntry& b = m_restBounds;
    // One box around the resting children: the first one replaces the empty entry, later ones
    // widen it. Spans of 110 to 160 and 200 to 240 give 110 to 240.
    if (!b.resting) {
        b = m_rest[index];
    } else {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + w);
        b.bottom = std::max(b.bottom, y + h);
    }
    c->m_resting = true;
}

// Gives the time at which the child's latest skipped update counts as done, and drops the records
// so that the next pass rebuilds them.
float StandardContainer::LeaveRestOf(const StandardComponent* child) {
    m_restValid = false;
    if (!m_restPassing) return m_restNow;
    // Inside this update: a child not reached yet still stands for the one
    // before.
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end()) return m_restNow;
    const size_t at = size_t(found - m_children.begin());
    // With the forward pass at index 3, child 1 was already skipped at m_restNow, while child 5,
    // and child 3 itself, still stand at m_restPrevNow. A reverse pass has gone by the higher
    // indices instead.
    const bool passed = m_reverse ? at > m_restIndex : at < m_restIndex;
    return passed ? m_restNow : m_restPrevNow;
}

void StandardContainer::UpdateChildren() {
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->IsVisible()) m_children[i]->UpdateChildren();
}

// The effective values already include the ancestors' share, so one level of multiplying is
// enough. A container with alpha 0.5 inside another with 0.5 passes 0.25 on to its children. Draw
// must have set them before a child asks.
void StandardContainer::ApplyColorAlpha(Quarn3D_Color& color, float& alpha) const {
    color.r *= m_effectiveColor.r;
    color.g *= m_effectiveColor.g;
    color.b *= m_effectiveColor.b;
    alpha *= m_effectiveAlpha;
}

void StandardContainer::Draw() {
    if (!m_visible) return;
    UIFrameworkState& state = GetUIFrameworkState();
    if (state.cursorContainer.Get() == this) GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    m_effectiveColor = m_color;
    m_effectiveAlpha = m_alpha;
    if (m_parent) m_parent->ApplyColorAlpha(m_effectiveColor, m_effectiveAlpha);
    // Written as a negated test so that NaN stops here too. With nothing visible, the children are
    // not drawn either.
    if (!(m_effectiveAlpha > 0.0f)) return;
    if (m_drawOutline || cfg_ComponentDebugDraw) {
        const Rect2f local = GetLocalRect();
        DrawRect(Rect2f(0.0f, 0.0f, local.width - 1.0f, local.height - 1.0f), Quarn3D_Color(1.0f, 1.0f, 1.0f),
                 1.0f, true);
    }
    // The clip is a scissor inside the viewport: a narrower viewport would
    // move and squeeze what the children draw in screen pixels.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    // Without a camera or device there is no rectangle to clip to, and the children are drawn
    // unclipped.
    const bool clipping = m_clipChildren && camera && device;
    Quarn3D_Rect savedClip;
    bool hadClip = false;
    if (clipping) {
        Rect2f bound = camera->GetViewport();
        // An outer container's clip must keep holding inside this one, so the new clip is the
        // overlap of both. With an outer clip from 0 to 100 and this container from 60 to 160,
        // children show from 60 to 100.
        hadClip = device->GetClipRect(savedClip);
        if (hadClip) {
            Rect2f inner;
            if (!bound.Intersect(inner, Rect2f(savedClip.x, savedClip.y, savedClip.w, savedClip.h))) return;
            bound = inner;
        }
        Rect2f clip;
        // Less than one pixel left means there is nothing to show. Returning here is fine for the
        // device state, as the clip has not been changed yet.
        if (!bound.Intersect(clip, ToViewportRect(GetScreenRect())) || clip.width < 1.0f ||
            clip.height < 1.0f)
            return;
        const Quarn3D_Rect r{clip.x, clip.y, clip.width, clip.height};
        device->SetClipRect(&r);
    }
    // The order decides what overlaps what: with m_reverse the first child is drawn last, over its
    // siblings.
    if (m_reverse) {
        for (size_t i = m_children.size(); i-- > 0;)
            if (i < m_children.size() && m_children[i]->IsVisible()) m_children[i]->Draw();
    } else {
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i]->IsVisible()) m_children[i]->Draw();
    }
    // Puts the outer clip back for the siblings drawn next; null means there was none.
    if (clipping) device->SetClipRect(hadClip ? &savedClip : nullptr);
}

// Reads a layout file and hands its root to use, which may come back here for nested files. The
// document lives only for this call, so use must copy whatever it wants to keep. False means that
// use was not called.
bool ReadLayoutFile(const char* path, const std::function<void(const LXMLElement* root)>& use) {
    if (!path || !path[0]) return false;
    std::vector<std::string>& reading = FilesBeingRead();
    const std::string key = FileKey(path);
    // If a.xml reads b.xml and that names A.XML, the third read is refused. Two siblings naming
    // the same file are fine, because the first has left the list when the second starts.
    if (std::find(reading.begin(), reading.end(), key) != reading.end()) {
        LLOG_WARN(LogInterface(), "Layout file %s includes itself; refused\n", path);
        return false;
    }
    constexpr int kMaxLayoutFileDepth = StandardContainer::kMaxLayoutFileDepth;
    // Also ends chains that the key comparison cannot see, such as one file reached under ever
    // different paths.
    if (int(reading.size()) >= kMaxLayoutFileDepth) {
        LLOG_WARN(LogInterface(), "Layout file %s nested deeper than %d files; refused\n", path,
                  kMaxLayoutFileDepth);
        return false;
    }
    LXMLDocument document(path);
    document.Load();
    const LXMLElement* root = document.FirstChildElement();
    if (!root) {
        LLOG_LOG(LogInterface(), "Unable to load xml file %s\n", path);
        return false;
    }
    // Listed only once the file has loaded, so the failure returns above have nothing to take off
    // the list.
    reading.push_back(key);
    use(root);
    reading.pop_back();
    return true;
}

bool StandardContainer::LoadXmlFile(const char* path) {
    return ReadLayoutFile(path, [this](const LXMLElement* root) { ReadProperties(root); });
}

// The read flag separates two kinds of null: the file could not be read, or it was read but its
// root element makes no component.
StandardComponent* StandardContainer::CreateChildFromXmlFile(const char* path, int index, bool* read) {
    StandardComponent* child = nullptr;
    const bool loaded =
        ReadLayoutFile(path, [&](const LXMLElement* root) { child = CreateChildFromXml(root, index); });
    if (read) *read = loaded;
    return child;
}

// Can be run again on a live container: the children are replaced, while most properties keep
// their present value if the attribute is missing. The navigation stick is an exception and falls
// back to "left".
void StandardContainer::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    const char* file = element->GetAttribute("file", "");
    // An element that names a file is only a pointer to it: LoadXmlFile calls back into this
    // method with that file's root, and anything else in this element is ignored.
    if (file[0]) {
        LoadXmlFile(file);
        return;
    }
    // The old children go before the animations they may be playing are
    // replaced.
    DetachAllChildren();
    StandardComponent::ReadProperties(element);
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_enabled = p->GetAttributeBool("enabled", m_enabled);
        UILayoutChanged();
        m_clipChildren = p->GetAttributeBool("clipChildren", m_clipChildren);
        m_drawOutline = p->GetAttributeBool("draw", m_drawOutline);
        m_reverse = p->GetAttributeBool("reverse", m_reverse);
        if (const LXMLElement* color = p->FindChildElement("Color")) {
            ReadXmlColor(color, m_color);
            // Alpha is written as 0 to 255 and kept as 0 to 1, so 51 becomes 0.2. A Color element
            // without "a" makes the container opaque again.
            m_alpha = color->GetAttributeFloat("a", 255.0f) / 255.0f;
        }
        m_controllerMenu = p->GetAttributeBool("controllerMenu", m_controllerMenu);
        m_menuName = p->GetAttribute("menu", m_menuName.c_str());
        m_navigationStick = ParseStickName(p->GetAttribute("navigationStick", "left"));
        m_dPadNavigation = p->GetAttributeBool("dPadNavigation", m_dPadNavigation);
        m_radialNavigation = p->GetAttributeBool("radialNavigation", m_radialNavigation);
        m_fullScreen = p->GetAttributeBool("fullScreen", m_fullScreen);
        // The height is kept and the width follows the screen's shape: a height of 600 on a 1280
        // by 720 screen gives about 1066.7. With no screen height known yet, the width stays as
        // read.
        if (m_fullScreen) {
            const Rect2f& screen = GetUIFrameworkState().screenRect;
            if (screen.height > 0.0f) m_region.width = m_region.height / screen.height * screen.width;
            UILayoutChanged();
        }
        if (const LXMLElement* tags = p->FindChildElement("TaggedChildren")) {
            m_tags.clear();
            for (const LXMLAttribute* a = tags->FirstAttribute(); a; a = a->GetNext())
                m_tags[a->GetName()] = a->GetValue();
        }
        m_cursorHover = p->GetAttributeBool("cursorHover", m_cursorHover);
        const int priority = p->GetAttributeInt("cursorPriority", m_cursorPriority);
        // A hover container only stores its priority here, as Update registers it when the cursor
        // comes over it.
        if (priority >= 0 && !m_cursorHover)
            SetCursorPriority(priority);
        else
            m_cursorPriority = priority;
    }
    if (const LXMLElement* templates = element->FindChildElement("Templates")) {
        for (const LXMLElement* t = templates->FirstChildElement(); t; t = t->NextSiblingElement()) {
            // The old template of this name goes before the base is looked up. A template based on
            // its own name therefore extends a parent container's version, not the entry being
            // replaced. An element without a body just removes the old one.
            auto found = m_templates.find(t->GetName());
            if (found != m_templates.end()) {
                delete found->second;
                m_templates.erase(found);
            }
            const LXMLElement* body = t->FirstChildElement();
            if (!body) continue;
            // Only templates already stored are found, so a base must come earlier in this list or
            // belong to a container further up.
            const LXMLElement* base = FindTemplate(body->GetAttribute("template", ""));
            LXMLElement* stored = nullptr;
            if (base) {
                stored = body->Merge(base);
                stored->SetAttribute("template", "");
            } else {
                // Copied because the document is freed once its file has been read, while
                // templates serve children created later. m_templates owns the copy, as it does
                // the merged one.
                stored = body->Clone();
            }
            m_templates[t->GetName()] = stored;
        }
    }
    // Handlers run while reading may have added children: they go too.
    DetachAllChildren();
    if (const LXMLElement* children = element->FindChildElement("Children"))
        for (const LXMLElement* c = children->FirstChildElement(); c; c = c->NextSiblingElement())
            CreateChildFromXml(c, -1);
    ReadButtonColors(element);
}

// The child has this container as parent from its creation, but joins m_children only after
// reading its properties and OnLoaded. Until then, searches through the children do not find it.
StandardComponent* StandardContainer::CreateChildFromXml(const LXMLElement* element, int index) {
    if (!element) return nullptr;
    StandardComponent* child = CreateComponentByElementName(element->GetName(), this);
    if (!child) return nullptr;
    if (const LXMLElement* base = FindTemplate(element->GetAttribute("template", ""))) {
        LXMLElement* merged = element->Merge(base);
        child->ReadProperties(merged);
        // The merged element was made for this one read, so a child must not keep pointers into
        // it.
        delete merged;
    } else {
        child->ReadProperties(element);
    }
    child->OnLoaded();
    if (index >= 0 && index < int(m_children.size()))
        InsertChild(child, index);
    else
        AppendChild(child);
    return child;
}

// Direct children are tried before anything deeper, so a near match beats a nested one of the same
// name. The skip child can itself match; only the search inside it is left out.
StandardComponent* StandardContainer::FindChild(const char* name, StandardComponent* skip) {
    if (!name) return nullptr;
    for (StandardComponent* c : m_children)
        if (std::strcmp(c->GetName(), name) == 0) return c;
    for (StandardComponent* c : m_children) {
        if (c == skip) continue;
        if (StandardComponent* found = c->FindChild(name, nullptr)) return found;
    }
    return nullptr;
}

// Children hear the trigger before the container does. A handler may delete the container, which
// ends the walk.
void StandardContainer::FireEventDown(const char* trigger) {
    LSafePointer<StandardComponent> self(this);
    for (size_t i = 0; self && i < m_children.size(); ++i) m_children[i]->FireEventDown(trigger);
    if (self) FireEvent(trigger, nullptr);
}

// Climbs one level at a time, passing itself as the branch to skip because it has just been
// searched. Containers on the way are matched as children of their parents, so only the topmost
// one has to compare its own name.
StandardComponent* StandardContainer::FindOrAskParent(const char* name, StandardComponent* caller) {
    if (StandardComponent* found = FindChild(name, caller)) return found;
    if (m_parent) return m_parent->FindOrAskParent(name, this);
    return name && m_name == name ? this : nullptr;
}

// The container owns the child from here on. It must not be in the list already, because
// DetachAllChildren deletes each entry. An index outside the list appends.
void StandardContainer::InsertChild(StandardComponent* child, int index) {
    if (!child) return;
    if (index < 0 || index >= int(m_children.size()))
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + index, child);
    child->SetParent(this);
}

StandardComponent* StandardContainer::AppendChild(StandardComponent* child) {
    if (!child) return nullptr;
    m_children.push_back(child);
    child->SetParent(this);
    return child;
}

// Ownership goes back to the caller, as nothing is deleted. The result can be given to InsertChild
// to restore the place; for a child not found it is the count, which InsertChild treats as append.
int StandardContainer::RemoveChild(StandardComponent* child) {
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end()) return int(m_children.size());
    const int index = int(found - m_children.begin());
    m_children.erase(found);
    child->SetParent(nullptr);
    return index;
}

void StandardContainer::DetachAllChildren() {
    std::vector<StandardComponent*> children;
    // The list is emptied first and each child loses its parent before the first delete, so code
    // run by a destructor finds neither half-deleted siblings here nor a way back to this
    // container.
    children.swap(m_children);
    for (StandardComponent* c : children) c->SetParent(nullptr);
    for (StandardComponent* c : children) delete c;
}

void StandardContainer::MoveChildrenBy(const Vector2& delta) {
    for (StandardComponent* c : m_children) c->MoveBy(delta.x, delta.y);
}

// Heights of 20 and 30 with a margin of 5 put the children at 0, 25 and 60. Hidden children take
// up room as well. The height is read again after the region is set, so a change made by setting
// it counts.
void StandardContainer::LayoutChildrenVertical(float margin) {
    float y = 0.0f;
    for (StandardComponent* c : m_children) {
        UIRegion r = c->GetLayoutRegion();
        r.y = y;
        c->SetLayoutRegion(r);
        y += c->GetLayoutRegion().height + margin;
    }
}

void StandardContainer::LayoutChildrenHorizontal(float margin) {
    float x = 0.0f;
    for (StandardComponent* c : m_children) {
        UIRegion r = c->GetLayoutRegion();
        r.x = x;
        c->SetLayoutRegion(r);
        x += c->GetLayoutRegion().width + margin;
    }
}

void StandardContainer::LayoutChildrenFromRight(float margin) {
    // The starting position is taken from the first child, so there must be one. In a container
    // 200 wide, two children 40 wide with a margin of 10 land at 150 and 100.
    if (m_children.empty()) return;
    float x = m_region.width - m_children.front()->GetLayoutRegion().width - margin;
    for (StandardComponent* c : m_children) {
        UIRegion r = c->GetLayoutRegion();
        r.x = x;
        c->SetLayoutRegion(r);
        x -= c->GetLayoutRegion().width + margin;
    }
}

// Null also when the first component of that name is not a container: the search does not go on to
// a later one.
StandardContainer* StandardContainer::FindContainer(const char* name, StandardComponent* skip) {
    return dynamic_cast<StandardContainer*>(FindChild(name, skip));
}

// The nearest container wins, so an inner template hides an outer one of the same name. The
// element stays owned by that container and must not be deleted by the caller.
const LXMLElement* StandardContainer::FindTemplate(const char* name) const {
    if (!name || !name[0]) return nullptr;
    for (const StandardContainer* c = this; c; c = c->GetParent()) {
        auto found = c->m_templates.find(name);
        if (found != c->m_templates.end()) return found->second;
    }
    return nullptr;
}

// Refuses the event now being sent to the children, so that a child handling it cannot pass it
// back up and start it round again.
bool StandardContainer::PostEventToSelf(UIEvent* event) {
    if (event == m_broadcastEvent) return false;
    HandleEvent(event);
    return true;
}

void StandardContainer::SendEventToChildren(UIEvent* event) {
    // A handler may send another event from here while the first is still going out. Restoring the
    // previous one keeps the outer broadcast guarded afterwards.
    UIEvent* const previous = m_broadcastEvent;
    m_broadcastEvent = event;
    LSafePointer<StandardComponent> self(this);
    for (size_t i = 0; self && i < m_children.size(); ++i) m_children[i]->HandleEvent(event);
    if (self) m_broadcastEvent = previous;
}

// A null name hides all the children; several children sharing the name are all shown.
void StandardContainer::ShowOnlyChild(const char* name) {
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->SetHidden(!name || std::strcmp(m_children[i]->GetName(), name) != 0);
}

bool StandardContainer::IsEnabledInTree() const {
    for (const StandardContainer* c = this; c; c = c->GetParent())
        if (!c->m_enabled) return false;
    return true;
}

// Looks at direct children only, unlike CollectFocusables, which goes down the tree.
StandardComponent* StandardContainer::FindFirstFocusable() {
    if (!IsShownInTree()) return nullptr;
    for (StandardComponent* c : m_children)
        if (c->IsFocusable() && c->IsUnderCursorContainer() && c->IsShownInTree()) return c;
    return nullptr;
}

void StandardContainer::CollectFocusables(std::vector<StandardComponent*>& list,
                                          StandardComponent* component) {
    if (!component || !component->IsShownInTree()) return;
    // A focusable component is listed as a whole: whatever it contains is not offered separately.
    // Hidden branches are dropped at the test above, without being walked.
    if (component->IsFocusable() && component->IsUnderCursorContainer()) {
        list.push_back(component);
        return;
    }
    if (auto* container = dynamic_cast<StandardContainer*>(component))
        for (StandardComponent* c : container->m_children) CollectFocusables(list, c);
}

void StandardContainer::CollectButtons(std::vector<StandardComponent*>& list, StandardComponent* component) {
    if (!component || !component->IsShownInTree()) return;
    // The walk ends at a button even when it is disabled and so not listed.
    if (dynamic_cast<StandardButton*>(component)) {
        if (component->IsUnderCursorContainer() && component->IsEnabled()) list.push_back(component);
        return;
    }
    if (auto* container = dynamic_cast<StandardContainer*>(component))
        for (StandardComponent* c : container->m_children) CollectButtons(list, c);
}

bool StandardContainer::IsCursorOverLocalRect(const Rect2f& rect) const {
    const UIFrameworkState& state = GetUIFrameworkState();
    return LocalToScreen(rect).Contains(Vector2(float(state.cursorX), float(state.cursorY)));
}

// Shifts and scales from the interface's screen rectangle to the view. With an 800 by 600 screen
// and a 1600 by 1200 view, both at the origin, a rectangle at 100, 50 sized 200 by 100 lands at
// 200, 100 sized 400 by 200. A side that is not positive returns the input unchanged, which also
// avoids dividing by zero.
Rect2f InterfaceToViewport(const Rect2f& rect, const Rect2f& view) {
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    if (!(screen.width > 0.0f) || !(screen.height > 0.0f) || !(view.width > 0.0f) || !(view.height > 0.0f))
        return rect;
    const float sx = view.width / screen.width, sy = view.height / screen.height;
    return Rect2f(view.x + (rect.x - screen.x) * sx, view.y + (rect.y - screen.y) * sy, rect.width * sx,
                  rect.height * sy);
}

Vector2 ViewportToInterface(const Vector2& p, const Rect2f& view) {
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    if (!(screen.width > 0.0f) || !(screen.height > 0.0f) || !(view.width > 0.0f) || !(view.height > 0.0f))
        return p;
    return Vector2(screen.x + (p.x - view.x) * screen.width / view.width,
                   screen.y + (p.y - view.y) * screen.height / view.height);
}

// Converts two opposite corners, so position and size get the same scaling as single points.
Rect2f ViewportToInterface(const Rect2f& r, const Rect2f& view) {
    const Vector2 a = ViewportToInterface(Vector2(r.x, r.y), view);
    const Vector2 b = ViewportToInterface(Vector2(r.x + r.width, r.y + r.height), view);
    return Rect2f(a.x, a.y, b.x - a.x, b.y - a.y);
}

bool CurrentRenderViewport(Rect2f& viewport) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_camera) {
        viewport = Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
        return false;
    }
    viewport = engine->m_camera->GetViewport();
    return true;
}

// Without a camera or a known screen size the result is empty, which makes a clipping Draw skip
// its children.
Rect2f ToViewportRect(const Rect2f& rect) {
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    Rect2f view;
    if (!CurrentRenderViewport(view) || screen.width <= 0.0f || screen.height <= 0.0f)
        return Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
    return InterfaceToViewport(rect, view);
}

Rect2f ToSpriteRect(const Rect2f& rect) {
    Rect2f view;
    if (!CurrentRenderViewport(view)) return rect;
    const Rect2f v = InterfaceToViewport(rect, view);
    const Vector2 scale = Quarn3D_GetSpriteScreenScale(), offset = Quarn3D_GetSpriteScreenOffset();
    if (!(scale.x > 0.0f) || !(scale.y > 0.0f)) return v;
    // Undoes the sprite scale and offset in advance: with scale 2 and offset 20, a viewport x of
    // 220 becomes 100, since 100 times 2 plus 20 is 220 again.
    return Rect2f((v.x - offset.x) / scale.x, (v.y - offset.y) / scale.y, v.width / scale.x,
                  v.height / scale.y);
}

void StandardContainer::DrawRect(const Rect2f& rect, const Quarn3D_Color& color, float alpha, bool outline) {
    if (!(alpha > 0.0f)) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    const Rect2f v = ToViewportRect(LocalToScreen(rect));
    const Quarn3D_Rect r{v.x, v.y, v.width, v.height};
    if (outline)
        engine->m_device->DrawRectOutline(r, color);
    else
        engine->m_device->FillRect(r, color, alpha);
}

// Changes where the "Open" animation ends, not the present height. If the child, animation or key
// frame is missing, nothing is touched and the result is false.
bool StandardContainer::SetContentsOpenEnd(float value) {
    StandardComponent* contents = FindChild("Contents", nullptr);
    UIAnimation* open = contents ? contents->FindAnimation("Open") : nullptr;
    AnimationKeyFrame* end = open ? open->FindKeyFrame("end") : nullptr;
    if (!end) return false;
    end->region.height = value;
    return true;
}

// ---------------------------------------------------------------------------
// Game-pad menu navigation

void StandardContainer::MenuNavigation() {
    UIFrameworkState& state = GetUIFrameworkState();
    const UIInputHooks& pad = GetUIInputHooks();
    LSafePointer<StandardComponent> self(this);

    StandardContainer* root = this;
    // A named menu may lie elsewhere in the tree. If it is missing or is no container, root is
    // null: presses are skipped, candidates come from this container, and radial navigation gives
    // up.
    if (!m_menuName.empty()) {
        StandardComponent* found = FindOrAskParent(m_menuName.c_str(), nullptr);
        root = dynamic_cast<StandardContainer*>(found);
    }
    // 1. Press: the first button under the cursor.
    if (root) {
        std::vector<StandardComponent*> list;
        CollectButtons(list, root);
        for (StandardComponent* button : list) {
            if (!button->IsCursorOver()) continue;
            // A press can delete the button, so it is held through a safe pointer that is tested
            // before each further press.
            LSafePointer<StandardComponent> target(button);
            auto pressed = [&target] { return static_cast<StandardButton*>(target.Get()); };
            for (int32_t b = 4; b <= 15 && target && pad.padButton; ++b) {
                if (!(pad.padButton(b, true) && !pad.padButton(b, false))) continue;
                if (b == 12)
                    pressed()->Click();
                else
                    pressed()->ControllerPress(b);
            }
            if (target && UIControlActive(m_okay)) pressed()->Click();
            // Only the first button under the cursor gets the press, even if others overlap it.
            break;
        }
        if (!self) return;
    }
    // 2. Candidates.
    std::vector<StandardComponent*> candidates;
    CollectFocusables(candidates, root ? root : this);
    if (candidates.empty()) return;
    // 3. Initial highlight.
    StandardComponent* owner = state.highlightOwner.Get();
    // An owner that has been hidden or has left the menu is not among the candidates and loses the
    // highlight, so a new one can be chosen below.
    if (owner && std::find(candidates.begin(), candidates.end(), owner) == candidates.end()) {
        state.highlightOwner = nullptr;
        owner = nullptr;
    }
    // While the cursor is exactly where the mouse is, no highlight is picked for the player.
    if (!owner && (state.cursorX != state.mouseX || state.cursorY != state.mouseY)) {
        bool onCandidate = false;
        StandardComponent* topmost = nullptr;
        float topY = 0.0f;
        for (StandardComponent* c : candidates) {
            const Vector2 centre = c->GetScreenRect().GetCenter();
            // Cursor positions are whole numbers, so the centre is cut down before comparing:
            // 120.7 matches a cursor at 120.
            if (int32_t(centre.x) == state.cursorX && int32_t(centre.y) == state.cursorY) onCandidate = true;
            // The smallest y is the topmost, and on a tie the earlier candidate stays.
            if (!topmost || centre.y < topY) {
                topmost = c;
                topY = centre.y;
            }
        }
        if (!onCandidate) {
            state.highlightOwner = topmost;
            owner = topmost;
        }
    }
    // 4. Direction.
    Vector2 stick, previousStick;
    ReadStick(stick, m_navigationStick, 0.2f);
    ReadPreviousStick(previousStick, m_navigationStick, 0.2f);
    const int32_t dpadNow = pad.padDPad ? pad.padDPad(false) : 0;
    const int32_t dpadBefore = pad.padDPad ? pad.padDPad(true) : 0;
    // Y grows downwards, so bit 1 points up. A mask of 9 gives x 1, y -1, and opposite bits cancel
    // out.
    auto dpadDirection = [](int32_t mask) {
        Vector2 d;
        if (mask & 1) d.y -= 1.0f;
        if (mask & 2) d.y += 1.0f;
        if (mask & 4) d.x -= 1.0f;
        if (mask & 8) d.x += 1.0f;
        return d;
    };
    const bool stickAtRest = IsWithinDeadZone(stick, 0.2f);
    Vector2 direction, start;
    if (m_radialNavigation) {
        if (!root) return;
        const Vector2 held = m_dPadNavigation ? dpadDirection(dpadNow) : Vector2();
        // A stick held still gives way to the D-pad, or to no direction at all, so it does not
        // repeat the search on each update.
        const bool unchanged = stick.x == previousStick.x && stick.y == previousStick.y;
        direction = (stickAtRest || unchanged) ? held : stick;
        start = root->GetScreenRect().GetCenter();
    } else {
        Vector2 pressed;
        if (m_dPadNavigation) {
            // Only bits that are newly set count: 9 now and 1 before leaves 8, a single step to
            // the right however long the pad is held.
            pressed = dpadDirection(dpadNow & ~dpadBefore);
            if (UIControlActive(m_cursorKeys[0])) pressed.y -= 1.0f;
            if (UIControlActive(m_cursorKeys[1])) pressed.y += 1.0f;
            if (UIControlActive(m_cursorKeys[2])) pressed.x -= 1.0f;
            if (UIControlActive(m_cursorKeys[3])) pressed.x += 1.0f;
        }
        // The stick acts once, on leaving the dead zone. It has to come back to rest before it can
        // move the highlight again.
        if (stickAtRest || !IsWithinDeadZone(previousStick, 0.2f)) {
            direction = pressed;
        } else {
            ReadStick(direction, m_navigationStick, 0.1f);
        }
        start = Vector2(float(state.cursorX), float(state.cursorY));
    }
    if (direction.x == 0.0f && direction.y == 0.0f) return;
    // 5. Search.
    StandardComponent* result = nullptr;
    // An owner without automatic navigation chooses its own neighbour, with radial search off.
    // Otherwise this container searches the candidates.
    if (!owner || owner->UsesAutoNavigation())
        result = FindNavigationTarget(candidates, start, direction, m_radialNavigation);
    else
        result = owner->FindNavigationTarget(candidates, start, direction, false);
    // 6. A new owner.
    if (result) {
        // Set before the event, so that handlers already see the new owner. The event comes last
        // because a handler may delete this container; Update tests its guard on return.
        state.highlightOwner = result;
        FireEventDown("HighlightOwnerChanged");
    }
}
