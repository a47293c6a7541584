/* The ESG interface record (type 2) through which the manager and the
 * client API reach dvb's guide queries. */
#ifndef DVB_DVB_ESG_H
#define DVB_DVB_ESG_H

#include <zemta/pemu_base.h>
#include <zemta/pemu_interfaces.h>

PEMU_BEGIN_DECLS

#define DVB_TASK_ID 8u
#define DVB_PROTOCOL 3u
#define DVB_DATABASE_OWNER_ID 2u

/* Fills the record: name "DVB", task 8, protocol 3, owner 2, the table
 * creation, language, service, event, feed and conflict operations and the
 * attribute getters; every other slot empty. 0; 1 for null. */
PEMU_API int dvb_esg_interface_fill(pemu_esg_interface *record);

PEMU_END_DECLS

#endif
