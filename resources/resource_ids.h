/* Resource and control identifiers shared by the application's code and its
   resource script. */
#ifndef TAMSERY_RESOURCE_IDS_H
#define TAMSERY_RESOURCE_IDS_H

/* Dialog templates */
#define IDD_MODAL_DIALOG 101
#define IDD_MODELESS_DIALOG 102

/* Controls of the main window */
#define IDC_MODAL_BUTTON 1005
#define IDC_MODELESS_BUTTON 1006

#endif
