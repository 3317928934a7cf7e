// CDialog: a top-level window made from a dialog template, modeless (Create) or
// modal (DoModal).
#pragma once

#include "wnd.h"

#include <map>
#include <memory>

namespace platform {

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Binds rControl to the dialog's control nIDC (once; a bound wrapper stays bound)
// and calls its PreSubclassWindow. Does nothing when the dialog has no such control.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// The window is a GtkWindow holding the menu bar (when the template names a menu)
// above the client area: a GtkLayout on which the controls lie at pixel
// positions, under a GtkOverlay that holds the control hosts above them. The template's size is the
// client size; dialog units are converted with the base units of the template font
// (GetDialogBaseUnits), and the controls use that font.
//
// Controls by template class: "SysTabControl32" a CTabCtrl (GtkNotebook),
// "Static" a CStatic (a GtkFrame around a GtkLabel) or, with SS_ICON, a GtkImage
// of the icon, "Button" a GtkButton, a class id ("{...}") a control host (a
// GtkEventBox, see CWnd::HostWidget). The first control of the template lies on
// top of the others; control hosts lie above all other controls.
//
// Keys: Enter sends IDOK and Escape IDCANCEL to OnCommand, unless the focus is
// inside a control host (the hosted widget gets them). The close box calls
// OnClose. A click on a button sends its id.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Makes the modeless window from the template: controls, OnInitDialog, and,
    // when the template has WS_VISIBLE, shows it. pParentWnd: the window it stays
    // above (transient for). False when the template is missing or the window
    // exists already.
    bool Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    bool Create() { return Create(m_nIDTemplate, m_pParentWnd); }

    // Makes the window as a modal dialog for the parent given to the constructor,
    // else the application's main window: it stays above its owner, which takes no
    // input meanwhile, while a nested main loop runs until EndDialog. Destroys the
    // window and returns EndDialog's result; IDCANCEL when the window was destroyed
    // otherwise, -1 when it could not be made.
    int DoModal();
    // Ends the modal loop with nResult (modeless: hides the window).
    void EndDialog(int nResult);

    CWnd* GetDlgItem(int nID);
    bool UpdateData(bool bSaveAndValidate = true);

    // Base units of the template font, for dialog-unit conversions.
    CSize GetBaseUnits() const { return m_sizeBaseUnits; }
    void MapDialogRect(CRect& rect) const;
    UINT GetTemplateID() const { return m_nIDTemplate; }

    // An accelerator: the key (a GDK key value with Ctrl, Shift or Alt) sends
    // nID to the window's commands, wherever the focus is. When the menu bar has
    // an item for nID the key goes through that item, which shows it.
    void AddAccelerator(UINT nKey, UINT nModifiers, UINT nID);

    // Runs DoDataExchange (UpdateData(false)); returns true. Overrides call it first.
    virtual bool OnInitDialog();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Modal: EndDialog(IDOK) / EndDialog(IDCANCEL). Modeless: DestroyWindow.
    virtual void OnOK();
    virtual void OnCancel();

    // IDOK and IDCANCEL reach OnOK and OnCancel.
    bool OnCommand(UINT nID) override;
    bool IsCommandHandled(UINT nID) const override;
    // OnCancel.
    void OnClose() override;

private:
    bool CreateFromTemplate(UINT nIDTemplate, CWnd* pOwner, bool bModal);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    CSize m_sizeBaseUnits;
    bool m_bModal = false;
    bool m_bEnded = false;
    int m_nModalResult = -1;
    GMainLoop* m_pModalLoop = nullptr;
    std::map<int, CWnd*> m_boundItems;
    std::map<int, std::unique_ptr<CWnd>> m_otherItems;

    friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
};

} // namespace platform
