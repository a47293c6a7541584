<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CtxNotificationCard</name>
    <message>
        <source>notificationcard.button.ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>notificationcard.button.cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CtxMainCardControl</name>
    <message>
        <source>reminder.title</source>
        <translation>Reminder</translation>
    </message>
    <message>
        <source>reminder.starts%1</source>
        <translation>%1 starts soon.</translation>
    </message>
</context>
<context>
    <name>CtxSettingsCard</name>
    <message>
        <source>button.select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>button.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>audio.language</source>
        <translation>Audio language</translation>
    </message>
    <message>
        <source>audio.languages</source>
        <translation>Audio languages</translation>
    </message>
    <message>
        <source>subtitle.language</source>
        <translation>Subtitle language</translation>
    </message>
    <message>
        <source>subtitle.languages</source>
        <translation>Subtitle languages</translation>
    </message>
</context>
<context>
    <name>CtxWifiReceiverCard</name>
    <message>
        <source>button.select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>button.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>receiver.found</source>
        <translation>Receiver found</translation>
    </message>
    <message>
        <source>receivers.found</source>
        <translation>Receivers found</translation>
    </message>
</context>
<context>
    <name>CtxRelatedContentCard</name>
    <message>
        <source>button.ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>button.back</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>CtxRecommendationCard</name>
    <message>
        <source>button.ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>button.back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>recommend.info.via</source>
        <translation>Recommend via</translation>
    </message>
    <message>
        <source>recommend.info.recommenders</source>
        <translation>Recommended by</translation>
    </message>
    <message>
        <source>recommendation.info.errortwitter</source>
        <translation>Twitter
Plug-in not available</translation>
    </message>
    <message>
        <source>recommendation.info.errorfacebook</source>
        <translation>Facebook
Plug-in not available</translation>
    </message>
    <message>
        <source>recommendation.info.errorlinkedin</source>
        <translation>LinkedIn
Plug-in not available</translation>
    </message>
    <message>
        <source>recommendation.info.clicktologin</source>
        <translation>Select to log in</translation>
    </message>
    <message>
        <source>recommendation.info.notloggedlogin</source>
        <translation>Not logged in</translation>
    </message>
</context>
<context>
    <name>CtxRecommendationCardCtrl</name>
    <message>
        <source>recommend.info.needsaccess%1</source>
        <translation>%1 needs access</translation>
    </message>
    <message>
        <source>recommend.info.pinentry</source>
        <translation>Enter the code shown in your browser:</translation>
    </message>
</context>
<context>
    <name>UIControl</name>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="13"/>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="15"/>
        <source>messagecard.question.ongoing.recordings</source>
        <translation>Recordings in progress</translation>
    </message>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="17"/>
        <source>messagecard.confirm.following.recordings.stop</source>
        <translation>Closing stops the following recordings. Close anyway?</translation>
    </message>
    <message>
        <source>messagecard.settings.store.title</source>
        <translation>Settings are not saved</translation>
    </message>
    <message>
        <source>messagecard.settings.store.text%1</source>
        <translation>The settings file %1 cannot be read or written. Settings made now last until the program closes, and the licence will be shown again at the next start.</translation>
    </message>
</context>
<context>
    <name>ViewBarButtonFactory</name>
    <message>
        <source>button.videocatalog</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>button.programguide</source>
        <translation>Guide</translation>
    </message>
    <message>
        <source>button.channels</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>button.volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>button.search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>button.settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>button.exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>button.extras</source>
        <translation>Extras</translation>
    </message>
    <message>
        <source>button.favorite.add</source>
        <translation>Add favourite</translation>
    </message>
    <message>
        <source>button.recommend</source>
        <translation>Recommend</translation>
    </message>
    <message>
        <source>button.back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>button.channelsearch</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>button.apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>button.windowmode</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>button.listview</source>
        <translation>List view</translation>
    </message>
    <message>
        <source>button.descriptionview</source>
        <translation>Descriptions</translation>
    </message>
    <message>
        <source>button.selecttime</source>
        <translation>Select time</translation>
    </message>
    <message>
        <source>button.record.start</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>button.record.stop</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>button.recordings</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>button.find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>button.close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>button.previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>button.next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>button.matches</source>
        <translation>Matches</translation>
    </message>
    <message>
        <source>button.record.remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>button.record.play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>button.schedulings</source>
        <translation>Timers</translation>
    </message>
    <message>
        <source>playercontrol.button.pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>playercontrol.button.forward</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>playercontrol.button.backward</source>
        <translation>Backward</translation>
    </message>
    <message>
        <source>button.scheduling.remove</source>
        <translation>Remove timer</translation>
    </message>
    <message>
        <source>button.ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>button.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>button.edit_recording</source>
        <translation>Edit recording</translation>
    </message>
    <message>
        <source>button.teletext</source>
        <translation>Teletext</translation>
    </message>
    <message>
        <source>button.pip</source>
        <translation>Picture in picture</translation>
    </message>
</context>
<context>
    <name>ProgressInfoAreaLogic</name>
    <message>
        <source>program.info.startsin</source>
        <translation>Starts in </translation>
    </message>
    <message numerus="yes">
        <source>program.info.starts.days%n</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>program.info.starts.hours%n</source>
        <translation>
            <numerusform>%n hour</numerusform>
            <numerusform>%n hours</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>program.info.starts.minutes%n</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
    <message>
        <source>program.info.starts.lessthanminute</source>
        <translation>less than a minute</translation>
    </message>
    <message>
        <source>program.info.timeleft</source>
        <translation>%1 left</translation>
    </message>
</context>
<context>
    <name>ProgramProgressWidget</name>
    <message>
        <source>program.info.progress.hour</source>
        <translation> h</translation>
    </message>
    <message>
        <source>program.info.progress.minute</source>
        <translation> min</translation>
    </message>
</context>
<context>
    <name>ClipItemDelegate</name>
    <message>
        <source>clip.tap.info</source>
        <translation>Tap for more clips</translation>
    </message>
    <message>
        <source>clip.nomore.info</source>
        <translation>No more clips</translation>
    </message>
</context>
<context>
    <name>RecorderHandler</name>
    <message>
        <source>recording.timer.setting.failed.heading</source>
        <translation>Recording could not be set</translation>
    </message>
    <message>
        <source>recording.timer.setting.failed.no.program</source>
        <translation>There is no programme to record.</translation>
    </message>
    <message>
        <source>recorder.error.insufficientdiskspace</source>
        <translation>There is not enough disk space for the recording.</translation>
    </message>
    <message>
        <source>recorder.error.conflictingtimer</source>
        <translation>Another recording overlaps this one.</translation>
    </message>
    <message>
        <source>recorder.error.invalidtime</source>
        <translation>The time of the recording is not valid.</translation>
    </message>
    <message>
        <source>recorder.error.init</source>
        <translation>The recorder could not be started.</translation>
    </message>
    <message>
        <source>recorder.error.internal</source>
        <translation>The recorder had an internal error.</translation>
    </message>
    <message>
        <source>recording.timer.remove.failed.heading</source>
        <translation>Timer could not be removed</translation>
    </message>
    <message>
        <source>recording.timer.remove.failed.recording.not.found</source>
        <translation>The timer was not found.</translation>
    </message>
    <message>
        <source>recording.remove.failed.heading</source>
        <translation>Recording could not be deleted</translation>
    </message>
    <message>
        <source>recording.remove.failed.recording.not.found</source>
        <translation>The recording was not found.</translation>
    </message>
    <message>
        <source>recording.stopped.diskfull.heading</source>
        <translation>Recording stopped</translation>
    </message>
    <message>
        <source>recording.list.save.failed.heading</source>
        <translation>Recordings could not be saved</translation>
    </message>
    <message>
        <source>recording.list.save.failed.text</source>
        <translation>The disk is full. The list of recordings and timers is saved as soon as there is space.</translation>
    </message>
</context>
<context>
    <name>RecordTimedView</name>
    <message>
        <source>record.title</source>
        <translation>Timed recording</translation>
    </message>
    <message>
        <source>title.recording.name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>title.services</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>title.selected.service</source>
        <translation>Selected channel</translation>
    </message>
    <message>
        <source>title.start.day</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>title.start.time</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>title.duration</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>title.end.time</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>title.repeat.recording</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>title.button.record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>button.save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>ESGView</name>
    <message>
        <source>programguide.title</source>
        <translation>Programme guide</translation>
    </message>
    <message>
        <source>find.title</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>button.matches</source>
        <translation>Matches</translation>
    </message>
    <message>
        <source>button.descriptionview</source>
        <translation>Descriptions</translation>
    </message>
    <message>
        <source>button.listview</source>
        <translation>List</translation>
    </message>
</context>
<context>
    <name>ESGProgramItemDelegate</name>
    <message>
        <source>parentalcontrol.info.title</source>
        <translation>Blocked by parental control</translation>
    </message>
</context>
<context>
    <name>CtxNameAreaWidget</name>
    <message>
        <source>channel.info.name.notavailable</source>
        <translation>Channel name not available</translation>
    </message>
</context>
<context>
    <name>CtxDescriptionArea</name>
    <message>
        <source>description.info.notavailable</source>
        <translation>No description available</translation>
    </message>
</context>
<context>
    <name>CtxProgramInfoArea</name>
    <message>
        <source>program.info.name.notavailable</source>
        <translation>Programme name not available</translation>
    </message>
    <message>
        <source>program.info.progress.hour</source>
        <translation> h</translation>
    </message>
    <message>
        <source>program.info.progress.minute</source>
        <translation> min</translation>
    </message>
</context>
<context>
    <name>CtxClipInfoArea</name>
    <message>
        <source>clip.info.duration%1</source>
        <translation>Duration %1</translation>
    </message>
    <message numerus="yes">
        <source>clip.info.viewcount%n</source>
        <translation>
            <numerusform>%n view</numerusform>
            <numerusform>%n views</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CtxButtonArea</name>
    <message>
        <source>button.favorite.add</source>
        <translation>Add favourite</translation>
    </message>
    <message>
        <source>button.favorite.remove</source>
        <translation>Remove favourite</translation>
    </message>
    <message>
        <source>button.record.start</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>button.record.stop</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>button.scheduling.remove</source>
        <translation>Remove timer</translation>
    </message>
    <message>
        <source>favoritecard.title.error</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>favoritecard.heading.error</source>
        <translation>Nothing selected</translation>
    </message>
    <message>
        <source>favoritecard.text.error</source>
        <translation>Choose a programme or clip first, then add it to your favourites.</translation>
    </message>
    <message>
        <source>favoritecard.title.added</source>
        <translation>Added to favourites</translation>
    </message>
    <message>
        <source>favoritecard.text.added</source>
        <translation>You find it in your favourites from now on.</translation>
    </message>
    <message>
        <source>favoritecard.title.removed</source>
        <translation>Removed from favourites</translation>
    </message>
    <message>
        <source>favoritecard.text.removed</source>
        <translation>It is no longer in your favourites.</translation>
    </message>
</context>
<context>
    <name>CtxRecommendationBottomArea</name>
    <message numerus="yes">
        <source>recommendation.info.count%n</source>
        <translation>
            <numerusform>%n recommendation</numerusform>
            <numerusform>%n recommendations</numerusform>
        </translation>
    </message>
    <message>
        <source>error.info.nosignal</source>
        <translation>No signal</translation>
    </message>
</context>
<context>
    <name>RecView</name>
    <message>
        <source>recordings.title</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>schedulings.title</source>
        <translation>Timers</translation>
    </message>
    <message>
        <source>button.listview</source>
        <translation>List view</translation>
    </message>
    <message>
        <source>button.descriptionview</source>
        <translation>Description view</translation>
    </message>
</context>
<context>
    <name>RecViewHeaderSection</name>
    <message>
        <source>recordings.playlist.today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>recordings.playlist.tomorrow</source>
        <translation>Tomorrow</translation>
    </message>
    <message>
        <source>schedulings.playlist.monday</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>schedulings.playlist.tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>schedulings.playlist.wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>schedulings.playlist.thursday</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>schedulings.playlist.friday</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>schedulings.playlist.saturday</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>schedulings.playlist.sunday</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>schedulings.playlist.all</source>
        <translation>All</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.this</source>
        <translation>This week</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.one</source>
        <translation>Last week</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.two</source>
        <translation>Two weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.three</source>
        <translation>Three weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.four</source>
        <translation>Four weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.five</source>
        <translation>Five weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.month.january</source>
        <translation>January</translation>
    </message>
    <message>
        <source>recordings.playlist.month.february</source>
        <translation>February</translation>
    </message>
    <message>
        <source>recordings.playlist.month.march</source>
        <translation>March</translation>
    </message>
    <message>
        <source>recordings.playlist.month.april</source>
        <translation>April</translation>
    </message>
    <message>
        <source>recordings.playlist.month.may</source>
        <translation>May</translation>
    </message>
    <message>
        <source>recordings.playlist.month.june</source>
        <translation>June</translation>
    </message>
    <message>
        <source>recordings.playlist.month.july</source>
        <translation>July</translation>
    </message>
    <message>
        <source>recordings.playlist.month.august</source>
        <translation>August</translation>
    </message>
    <message>
        <source>recordings.playlist.month.september</source>
        <translation>September</translation>
    </message>
    <message>
        <source>recordings.playlist.month.october</source>
        <translation>October</translation>
    </message>
    <message>
        <source>recordings.playlist.month.november</source>
        <translation>November</translation>
    </message>
    <message>
        <source>recordings.playlist.month.december</source>
        <translation>December</translation>
    </message>
    <message>
        <source>recordings.playlist.older</source>
        <translation>Older</translation>
    </message>
    <message>
        <source>recordings.playlist.all</source>
        <translation>All recordings</translation>
    </message>
</context>
<context>
    <name>RecViewItemDelegate</name>
    <message>
        <source>parentalcontrol.info.title</source>
        <translation>Blocked by parental control</translation>
    </message>
</context>
<context>
    <name>StreamingPluginHandler</name>
    <message>
        <source>vimbal.playlist.lastsearch</source>
        <translation>Last search</translation>
    </message>
    <message>
        <source>extras.tab.relatedvideos</source>
        <translation>Related videos</translation>
    </message>
</context>
<context>
    <name>SocialMediaPluginHandler</name>
    <message>
        <source>recommend.pluginnotinitialized</source>
        <translation>The service is not available</translation>
    </message>
    <message>
        <source>recommend.contentempty</source>
        <translation>Nothing to recommend</translation>
    </message>
    <message>
        <source>recommend.hasbeenrecommended</source>
        <translation>has been recommended</translation>
    </message>
    <message>
        <source>recommend.failed</source>
        <translation>Recommending failed</translation>
    </message>
    <message>
        <source>recommend.info.needsaccess%1</source>
        <translation>Orvane needs access to your account%1</translation>
    </message>
    <message>
        <source>recommend.info.pinentry</source>
        <translation>Enter the code shown in your browser:</translation>
    </message>
</context>
<context>
    <name>ScmRecommenderListWidget</name>
    <message>
        <source>recommend.info.recommenders</source>
        <translation>Recommended by</translation>
    </message>
</context>
<context>
    <name>ToastCtrl</name>
    <message>
        <source>Recommendation %1/%2</source>
        <translation>Recommendation %1/%2</translation>
    </message>
    <message>
        <source> recommends </source>
        <translation> recommends </translation>
    </message>
    <message>
        <source> from channel %1</source>
        <translation> from channel %1</translation>
    </message>
    <message>
        <source>Clip %1</source>
        <translation>Clip %1</translation>
    </message>
</context>
<context>
    <name>CeHandler</name>
    <message>
        <source>vimbal.playlist.favorite</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>vimbal.playlist.recommended</source>
        <translation>Recommended</translation>
    </message>
</context>
<context>
    <name>TvViewControl</name>
    <message>
        <source>update.title</source>
        <translation>Software update</translation>
    </message>
    <message>
        <source>update.available</source>
        <translation>A new version is available</translation>
    </message>
    <message>
        <source>update.info.available</source>
        <translation>Download the new version now?</translation>
    </message>
    <message>
        <source>update.action.download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>update.ready</source>
        <translation>The update is ready</translation>
    </message>
    <message>
        <source>update.info.updateok</source>
        <translation>The new version is downloaded. Install it now? The application closes for the installation.</translation>
    </message>
    <message>
        <source>update.action.install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>update.error</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>update.info.downloadfailure</source>
        <translation>The update could not be downloaded. Try again later.</translation>
    </message>
    <message>
        <source>batterylevel.info.title</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>batterylevel.info.heading</source>
        <translation>Battery low</translation>
    </message>
    <message>
        <source>batterylevel.info.text%1</source>
        <translation>The receiver's battery is at %1%. Connect the charger.</translation>
    </message>
    <message>
        <source>nopicture.info.title</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>nopicture.info.scrambled</source>
        <translation>This channel is scrambled and cannot be shown.</translation>
    </message>
    <message>
        <source>nopicture.info.nosignal</source>
        <translation>There is no signal. Check the antenna and its cable.</translation>
    </message>
    <message>
        <source>nopicture.info.novideo</source>
        <translation>The channel sends no picture at the moment.</translation>
    </message>
    <message>
        <source>nopicture.info.nosound</source>
        <translation>The station sends no sound at the moment.</translation>
    </message>
    <message>
        <source>lowsignal.info.title</source>
        <translation>Reception</translation>
    </message>
    <message>
        <source>lowsignal.info.heading</source>
        <translation>Weak signal</translation>
    </message>
    <message>
        <source>lowsignal.info.text</source>
        <translation>The signal is weak. Check the antenna and its position.</translation>
    </message>
    <message>
        <source>receiver.unplugged.title</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>receiver.unplugged.subtitle</source>
        <translation>Receiver not found</translation>
    </message>
    <message>
        <source>receiver.unplugged.info</source>
        <translation>Connect the TV receiver.</translation>
    </message>
    <message>
        <source>recorder.error.internal</source>
        <translation>The receiver does not answer. Reconnect it.</translation>
    </message>
    <message>
        <source>channelsearch.complete.card.title</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>channelsearch.complete</source>
        <translation>Channel search complete</translation>
    </message>
    <message>
        <source>channelsearch.failed.info</source>
        <translation>No channels were found. Check the antenna and search again.</translation>
    </message>
    <message>
        <source>reminder.title</source>
        <translation>Reminder</translation>
    </message>
    <message>
        <source>reminder.starts%1</source>
        <translation>%1 starts soon.</translation>
    </message>
    <message>
        <source>recording.starting.title</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>recording.starting.description</source>
        <translation>The recording is starting.</translation>
    </message>
    <message>
        <source>recording.started.title</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>recording.started.description</source>
        <translation>Recording started.</translation>
    </message>
    <message>
        <source>recording.finished.title</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>recording.finished.description</source>
        <translation>Recording finished.</translation>
    </message>
    <message>
        <source>scheduling.removed.title</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>scheduling.removed.description</source>
        <translation>The timer was removed.</translation>
    </message>
    <message>
        <source>parentalcontrol.info.heading</source>
        <translation>Parental control</translation>
    </message>
    <message>
        <source>parentalcontrol.info.text</source>
        <translation>This channel is blocked by parental control.</translation>
    </message>
    <message>
        <source>feature.info.title.notavailable</source>
        <translation>Not available</translation>
    </message>
    <message>
        <source>feature.info.text.notavailable</source>
        <translation>This feature is not available.</translation>
    </message>
    <message numerus="yes">
        <source>channelsearch.foundchannels%n</source>
        <translation>
            <numerusform>%n channel found</numerusform>
            <numerusform>%n channels found</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PlayerControlBar</name>
    <message>
        <source>playercontrol.button.pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>TimeSelectorView</name>
    <message>
        <source>timeselector.select</source>
        <translation>Select time</translation>
    </message>
    <message>
        <source>timeselector.day</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>timeselector.time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>timeselector.currenttime</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>timeselector.ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>timeselector.cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>IntroEula</name>
    <message>
        <source>intro.title.eula</source>
        <translation>Licence agreement</translation>
    </message>
    <message>
        <source>intro.button.eula.reject</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>intro.button.eula.accept</source>
        <translation>Accept</translation>
    </message>
</context>
<context>
    <name>InstructionView</name>
    <message>
        <source>intro.title.instructions</source>
        <translation>Instructions</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.continue</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>IntroReceiver</name>
    <message>
        <source>intro.title.receiver</source>
        <translation>Wi-Fi receiver</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>intro.receiver.info.turnon</source>
        <translation>Turn the receiver on and wait until its light is steady.</translation>
    </message>
    <message>
        <source>intro.receiver.info.network</source>
        <translation>Select the receiver's network in the network settings of this computer.</translation>
    </message>
    <message>
        <source>intro.receiver.info.return</source>
        <translation>Come back here and choose Continue.</translation>
    </message>
</context>
<context>
    <name>SettingsAboutPage</name>
    <message>
        <source>intro.title.about</source>
        <translation>About</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.continue</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>LocationView</name>
    <message>
        <source>intro.title.location</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>intro.button.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>intro.location.line1</source>
        <translation>Choose where your receiver is, then Continue to search for channels.</translation>
    </message>
    <message>
        <source>intro.location.line2</source>
        <translation>Full Scan searches every frequency and takes longer.</translation>
    </message>
    <message>
        <source>receiver.searching.info</source>
        <translation>Looking for your receiver; please wait.</translation>
    </message>
</context>
<context>
    <name>ReceiverSetupView</name>
    <message>
        <source>intro.title.receiver.setup</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>intro.button.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>intro.button.about.instructions.continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>settings.receivers</source>
        <translation>Receivers</translation>
    </message>
    <message>
        <source>settings.receivers.discovering</source>
        <translation>Looking for receivers...</translation>
    </message>
    <message>
        <source>settings.receivers.discovered</source>
        <translation>Receivers found:</translation>
    </message>
    <message>
        <source>settings.receiver.selected</source>
        <translation>Selected:</translation>
    </message>
    <message>
        <source>settings.receiver.refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>settings.receiver.select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>settings.receiver.reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>settings.receiver.selecting</source>
        <translation>Selecting %1...</translation>
    </message>
    <message>
        <source>settings.receiver.select.success</source>
        <translation>The receiver is selected.</translation>
    </message>
    <message>
        <source>settings.receiver.select.failure</source>
        <translation>The receiver could not be selected.</translation>
    </message>
    <message>
        <source>settings.receiver.reset.success</source>
        <translation>The receivers are back to their defaults.</translation>
    </message>
    <message>
        <source>settings.receiver.reset.failure</source>
        <translation>The receivers could not be reset.</translation>
    </message>
    <message>
        <source>Ip:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>settings.receiver.address.sent</source>
        <translation>The address %1 was sent to the receiver.</translation>
    </message>
</context>
<context>
    <name>MaintenanceViewControl</name>
    <message>
        <source>intro.instructions.page1.title</source>
        <translation>Connect the receiver</translation>
    </message>
    <message>
        <source>intro.instructions.page1.text</source>
        <translation>Connect the antenna to the receiver and the receiver to your network.</translation>
    </message>
    <message>
        <source>intro.instructions.page2.title</source>
        <translation>Watch television</translation>
    </message>
    <message>
        <source>intro.instructions.page2.text</source>
        <translation>Channels play full screen; Page Up and Page Down change the channel.</translation>
    </message>
    <message>
        <source>intro.instructions.page3.title</source>
        <translation>Use the remote or the keyboard</translation>
    </message>
    <message>
        <source>intro.instructions.page3.text</source>
        <translation>The arrow keys move, Return chooses and Backspace goes back.</translation>
    </message>
    <message>
        <source>intro.instructions.page4.title</source>
        <translation>The programme guide</translation>
    </message>
    <message>
        <source>intro.instructions.page4.text</source>
        <translation>See what is on now and later, and record programmes from the guide.</translation>
    </message>
    <message>
        <source>intro.instructions.page5.title</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>intro.instructions.page5.text</source>
        <translation>Next, choose your location and search for channels.</translation>
    </message>
    <message>
        <source>channelsearch.starting.title</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>channelsearch.starting.info</source>
        <translation>The channel search is starting.</translation>
    </message>
    <message>
        <source>channelsearch.title</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>channelsearch.searching.heading</source>
        <translation>Searching for channels</translation>
    </message>
    <message>
        <source>channelsearch.searching.text</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>button.stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>button.retry</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>channelsearch.complete</source>
        <translation>Channel search complete</translation>
    </message>
    <message>
        <source>channelsearch.failed.info</source>
        <translation>No channels were found. Check the antenna and the receiver, then search again.</translation>
    </message>
    <message>
        <source>channelsearch.failed</source>
        <translation>Channel search failed</translation>
    </message>
    <message>
        <source>channelsearch.stopped.title</source>
        <translation>Channel search stopped</translation>
    </message>
    <message>
        <source>channelsearch.stopped.text</source>
        <translation>The channel search stopped.</translation>
    </message>
    <message>
        <source>channelsearch.stopped.header</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>channelsearch.canceled.text</source>
        <translation>You stopped the channel search.</translation>
    </message>
    <message>
        <source>problem.starting.service</source>
        <translation>The channel could not be started</translation>
    </message>
    <message>
        <source>problem.no.channels.to.show</source>
        <translation>No channels to show</translation>
    </message>
    <message>
        <source>problem.no.plugin.title</source>
        <translation>Nothing to show</translation>
    </message>
    <message>
        <source>problem.no.plugin.heading</source>
        <translation>No broadcast plug-in or receiver was found</translation>
    </message>
    <message>
        <source>problem.no.plugin.text</source>
        <translation>The program found no plug-in in its library folder. Reinstall the program.</translation>
    </message>
    <message>
        <source>problem.suggestion.enable.protected.channels</source>
        <translation>Scrambled channels are hidden; show them in the settings.</translation>
    </message>
    <message>
        <source>receiver.unplugged.title</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>receiver.unplugged.subtitle</source>
        <translation>The receiver is not available</translation>
    </message>
    <message>
        <source>receiver.unplugged.info</source>
        <translation>The receiver was disconnected. Check its cables and power.</translation>
    </message>
    <message>
        <source>recorder.error.internal</source>
        <translation>The recorder reported an internal error.</translation>
    </message>
    <message>
        <source>receiver.searching.title</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>receiver.searching.subtitle</source>
        <translation>Looking for your receiver</translation>
    </message>
    <message>
        <source>receiver.searching.info</source>
        <translation>Looking for your receiver; please wait.</translation>
    </message>
    <message>
        <source>receiver.searching.failed</source>
        <translation>No receiver was found. Check that it is on and connected to your network.</translation>
    </message>
    <message numerus="yes">
        <source>channelsearch.progress%n</source>
        <translation>
            <numerusform>%n% searched</numerusform>
            <numerusform>%n% searched</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>channelsearch.found%n</source>
        <translation>
            <numerusform>%n channel found</numerusform>
            <numerusform>%n channels found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>channelsearch.foundchannels%n</source>
        <translation>
            <numerusform>%n channel found</numerusform>
            <numerusform>%n channels found</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>settings.title</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>settings.version.info.failure</source>
        <translation>Version information is not available</translation>
    </message>
    <message>
        <source>settings.tab.receiver</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>settings.tab.wifireceiver</source>
        <translation>Wi-Fi receiver</translation>
    </message>
    <message>
        <source>settings.tab.update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>SettingsListWidget</name>
    <message>
        <source>settings.info.selected</source>
        <translation>Selected:</translation>
    </message>
    <message>
        <source>settings.language.visual.hearing.impaired</source>
        <translation>Audio description</translation>
    </message>
</context>
<context>
    <name>SettingsScanConfigurationWidget</name>
    <message>
        <source>settings.info.selected</source>
        <translation>Selected:</translation>
    </message>
    <message>
        <source>button.channelsearch</source>
        <translation>Search channels</translation>
    </message>
</context>
<context>
    <name>UIOptionList</name>
    <message>
        <source>settings.category.general.title</source>
        <translation>General</translation>
    </message>
    <message>
        <source>settings.category.language.title</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>settings.category.television.title</source>
        <translation>Television</translation>
    </message>
</context>
<context>
    <name>UIOption</name>
    <message>
        <source>settings.option.id.ui.language</source>
        <translation>Menu language</translation>
    </message>
    <message>
        <source>settings.option.id.description.language</source>
        <translation>The language of the menus and texts. Takes effect after a restart.</translation>
    </message>
    <message>
        <source>settings.option.id.compositing.enabled</source>
        <translation>Animations</translation>
    </message>
    <message>
        <source>settings.option.description.compositing.enabled</source>
        <translation>Animate bars and cards over the picture. Turn off on slow graphics.</translation>
    </message>
    <message>
        <source>settings.option.id.enable.subtitles</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>settings.option.description.enable.subtitles</source>
        <translation>Show subtitles when the programme has them.</translation>
    </message>
    <message>
        <source>settings.option.id.timeshift.length</source>
        <translation>Time-shift length</translation>
    </message>
    <message>
        <source>settings.option.description.timeshift.length</source>
        <translation>How many minutes of live television are kept for pausing and rewinding.</translation>
    </message>
    <message>
        <source>settings.option.id.hide.radio</source>
        <translation>Hide radio channels</translation>
    </message>
    <message>
        <source>settings.option.description.hide.radio</source>
        <translation>Leave radio services out of the channel list.</translation>
    </message>
    <message>
        <source>settings.option.id.hide.protected</source>
        <translation>Hide scrambled channels</translation>
    </message>
    <message>
        <source>settings.option.description.hide.protected</source>
        <translation>Leave out pay channels this receiver cannot decode.</translation>
    </message>
    <message>
        <source>settings.option.id.esg.language</source>
        <translation>Programme guide language</translation>
    </message>
    <message>
        <source>settings.option.description.esg.language</source>
        <translation>The language of programme names and descriptions.</translation>
    </message>
    <message>
        <source>settings.option.id.audio.language</source>
        <translation>Audio language</translation>
    </message>
    <message>
        <source>settings.option.description.audio.language</source>
        <translation>The preferred language of the sound track.</translation>
    </message>
    <message>
        <source>settings.option.id.subtitle.language</source>
        <translation>Subtitle language</translation>
    </message>
    <message>
        <source>settings.option.description.subtitle.language</source>
        <translation>The preferred language of subtitles.</translation>
    </message>
    <message>
        <source>settings.option.id.location</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>settings.option.description.location</source>
        <translation>Where you receive television; the channel search scans its transmitters.</translation>
    </message>
</context>
<context>
    <name>UpdatePageWidget</name>
    <message>
        <source>update.action.check</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>update.action.download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>update.action.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>update.action.install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>update.info.title</source>
        <translation>Software update</translation>
    </message>
    <message>
        <source>update.info.checking</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>update.info.available</source>
        <translation>A new version is available.</translation>
    </message>
    <message>
        <source>update.info.notavailable</source>
        <translation>You have the newest version.</translation>
    </message>
    <message>
        <source>update.info.failure</source>
        <translation>The update check failed. Try again later.</translation>
    </message>
    <message>
        <source>update.info.downloadcancelled</source>
        <translation>The download was cancelled.</translation>
    </message>
    <message>
        <source>update.info.downloading</source>
        <translation>Downloading the update</translation>
    </message>
    <message>
        <source>update.info.cancelling</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>update.info.downloadfailure</source>
        <translation>The update could not be downloaded. Try again later.</translation>
    </message>
    <message>
        <source>update.info.updateok</source>
        <translation>The new version is downloaded and ready to install.</translation>
    </message>
</context>
<context>
    <name>UpdateLogosPageWidget</name>
    <message>
        <source>update.action.check</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>update.action.download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>update.action.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>update.action.install</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>update.info.title</source>
        <translation>Channel logos</translation>
    </message>
    <message>
        <source>update.info.checking</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>update.info.available</source>
        <translation>New channel logos are available.</translation>
    </message>
    <message>
        <source>update.info.notavailable</source>
        <translation>The channel logos are up to date.</translation>
    </message>
    <message>
        <source>update.info.failure</source>
        <translation>The channel logo check failed. Try again later.</translation>
    </message>
    <message>
        <source>update.info.downloadcancelled</source>
        <translation>The download was cancelled.</translation>
    </message>
    <message>
        <source>update.info.downloading</source>
        <translation>Downloading the channel logos</translation>
    </message>
    <message>
        <source>update.info.cancelling</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>update.info.downloadfailure</source>
        <translation>The channel logos could not be downloaded. Try again later.</translation>
    </message>
    <message>
        <source>update.info.updateok</source>
        <translation>The new channel logos are downloaded and ready.</translation>
    </message>
</context>
<context>
    <name>WifiReceiverWidget</name>
    <message>
        <source>settings.receiver.discovered</source>
        <translation>Networks the receiver sees:</translation>
    </message>
    <message>
        <source>settings.receiver.known</source>
        <translation>Networks the receiver knows:</translation>
    </message>
    <message>
        <source>settings.receiver.selected</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>settings.receiver.password</source>
        <translation>Password for %1:</translation>
    </message>
    <message>
        <source>settings.receiver.connecting</source>
        <translation>Joining %1...</translation>
    </message>
    <message>
        <source>settings.receiver.please.connect</source>
        <translation>The receiver is joining %1. Connect this computer to the same network.</translation>
    </message>
    <message>
        <source>settings.receiver.connect.failure</source>
        <translation>The receiver could not join %1. Check the password and try again.</translation>
    </message>
    <message>
        <source>settings.receiver.remove.failure</source>
        <translation>%1 could not be removed from the receiver.</translation>
    </message>
    <message>
        <source>settings.receiver.infra.success</source>
        <translation>The receiver address is changed.</translation>
    </message>
    <message>
        <source>settings.receiver.infra.failure</source>
        <translation>The receiver address could not be changed.</translation>
    </message>
    <message>
        <source>settings.receiver.submit</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>settings.receiver.remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>settings.receiver.clear</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>ReceiverWidget</name>
    <message>
        <source>settings.receivers</source>
        <translation>Receivers</translation>
    </message>
    <message>
        <source>settings.receivers.discovering</source>
        <translation>Looking for receivers...</translation>
    </message>
    <message>
        <source>settings.receivers.discovered</source>
        <translation>Receivers found:</translation>
    </message>
    <message>
        <source>settings.receiver.selected</source>
        <translation>Selected:</translation>
    </message>
    <message>
        <source>settings.receiver.refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>settings.receiver.select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>settings.receiver.reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>settings.receiver.selecting</source>
        <translation>Selecting %1...</translation>
    </message>
    <message>
        <source>settings.receiver.select.success</source>
        <translation>The receiver is selected.</translation>
    </message>
    <message>
        <source>settings.receiver.select.failure</source>
        <translation>The receiver could not be selected.</translation>
    </message>
    <message>
        <source>settings.receiver.reset.success</source>
        <translation>The receivers are back to their defaults.</translation>
    </message>
    <message>
        <source>settings.receiver.reset.failure</source>
        <translation>The receivers could not be reset.</translation>
    </message>
    <message>
        <source>Ip:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>SettingsParentalControlWidget</name>
    <message>
        <source>settings.parentalcontrolwidget.enter.pincode.text</source>
        <translation>PIN code</translation>
    </message>
    <message>
        <source>settings.parentalcontrolwidget.enabled.text</source>
        <translation>Parental control on</translation>
    </message>
    <message>
        <source>settings.parentalcontrolwidget.age.text</source>
        <translation>Age limit</translation>
    </message>
    <message>
        <source>settings.parentalcontrolwidget.wrong.pincode.text</source>
        <translation>Wrong PIN code</translation>
    </message>
    <message>
        <source>settings.parentalcontrolwidget.wait.pincode.text%1</source>
        <translation>Too many wrong PIN codes: try again in %1 s</translation>
    </message>
</context>
<context>
    <name>SettingsChannelListWidget</name>
    <message>
        <source>channelsettings.label.visible</source>
        <translation>Shown channels</translation>
    </message>
    <message>
        <source>channelsettings.label.hidden</source>
        <translation>Hidden channels</translation>
    </message>
    <message>
        <source>channelsettings.checkbox.radio</source>
        <translation>Radio</translation>
    </message>
    <message>
        <source>channelsettings.checkbox.tv</source>
        <translation>TV</translation>
    </message>
    <message>
        <source>channelsettings.checkbox.protected</source>
        <translation>Protected</translation>
    </message>
    <message>
        <source>channelsettings.button.up</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>channelsettings.button.down</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>channelsettings.error.missing</source>
        <translation>No longer in the channel list, not moved: %1</translation>
    </message>
</context>
<context>
    <name>PlaybackViewControl</name>
    <message>
        <source>update.title</source>
        <translation>Software update</translation>
    </message>
    <message>
        <source>update.available</source>
        <translation>A new version is available</translation>
    </message>
    <message>
        <source>update.info.available</source>
        <translation>Download the new version now?</translation>
    </message>
    <message>
        <source>update.action.download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>update.ready</source>
        <translation>The update is ready</translation>
    </message>
    <message>
        <source>update.info.updateok</source>
        <translation>The new version is downloaded. Install it now? The application closes for the installation.</translation>
    </message>
    <message>
        <source>update.action.install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>update.error</source>
        <translation>Update failed</translation>
    </message>
    <message>
        <source>update.info.downloadfailure</source>
        <translation>The update could not be downloaded. Try again later.</translation>
    </message>
    <message>
        <source>videocatalog.noclip.header</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>videocatalog.noclip.title</source>
        <translation>Nothing to play yet</translation>
    </message>
    <message>
        <source>videocatalog.noclip.text</source>
        <translation>Search for videos with the search button of the top bar, or wait until the video lists arrive.</translation>
    </message>
    <message>
        <source>channelsearch.complete.card.title</source>
        <translation>Channel search</translation>
    </message>
    <message>
        <source>channelsearch.complete</source>
        <translation>Channel search complete</translation>
    </message>
    <message>
        <source>channelsearch.failed.info</source>
        <translation>No channels were found. Check the antenna and search again.</translation>
    </message>
    <message numerus="yes">
        <source>channelsearch.foundchannels%n</source>
        <translation>
            <numerusform>%n channel found</numerusform>
            <numerusform>%n channels found</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SearchView</name>
    <message>
        <source>search.title</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>ExtrasViewControl</name>
    <message>
        <source>extras.tab.programinfo</source>
        <translation>Programme info</translation>
    </message>
    <message>
        <source>extras.tab.clipinfo</source>
        <translation>Video info</translation>
    </message>
    <message>
        <source>extras.tab.relatedvideos</source>
        <translation>Related videos</translation>
    </message>
</context>
<context>
    <name>ExtrasView</name>
    <message>
        <source>button.close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ExtrMediaInfoWidget</name>
    <message>
        <source>extras.info.nodata</source>
        <translation>No information available.</translation>
    </message>
</context>
<context>
    <name>ExtrClipInfoWidget</name>
    <message>
        <source>extras.clip.info.duration%1</source>
        <translation>Duration: %1</translation>
    </message>
    <message numerus="yes">
        <source>extras.clip.info.viewcount%n</source>
        <translation>
            <numerusform>%n view</numerusform>
            <numerusform>%n views</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PlaylistObject</name>
    <message>
        <source>recordings.playlist.today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>recordings.playlist.tomorrow</source>
        <translation>Tomorrow</translation>
    </message>
    <message>
        <source>schedulings.playlist.monday</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>schedulings.playlist.tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>schedulings.playlist.wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>schedulings.playlist.thursday</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>schedulings.playlist.friday</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>schedulings.playlist.saturday</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>schedulings.playlist.sunday</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>schedulings.playlist.all</source>
        <translation>All</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.this</source>
        <translation>This week</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.one</source>
        <translation>Last week</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.two</source>
        <translation>Two weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.three</source>
        <translation>Three weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.four</source>
        <translation>Four weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.weeks.five</source>
        <translation>Five weeks ago</translation>
    </message>
    <message>
        <source>recordings.playlist.month.january</source>
        <translation>January</translation>
    </message>
    <message>
        <source>recordings.playlist.month.february</source>
        <translation>February</translation>
    </message>
    <message>
        <source>recordings.playlist.month.march</source>
        <translation>March</translation>
    </message>
    <message>
        <source>recordings.playlist.month.april</source>
        <translation>April</translation>
    </message>
    <message>
        <source>recordings.playlist.month.may</source>
        <translation>May</translation>
    </message>
    <message>
        <source>recordings.playlist.month.june</source>
        <translation>June</translation>
    </message>
    <message>
        <source>recordings.playlist.month.july</source>
        <translation>July</translation>
    </message>
    <message>
        <source>recordings.playlist.month.august</source>
        <translation>August</translation>
    </message>
    <message>
        <source>recordings.playlist.month.september</source>
        <translation>September</translation>
    </message>
    <message>
        <source>recordings.playlist.month.october</source>
        <translation>October</translation>
    </message>
    <message>
        <source>recordings.playlist.month.november</source>
        <translation>November</translation>
    </message>
    <message>
        <source>recordings.playlist.month.december</source>
        <translation>December</translation>
    </message>
    <message>
        <source>recordings.playlist.older</source>
        <translation>Older</translation>
    </message>
    <message>
        <source>recordings.playlist.all</source>
        <translation>All recordings</translation>
    </message>
</context>
<context>
    <name>UIOption</name>
    <message>
        <source>vimbal.option.parentalcontrol.id</source>
        <translation>Parental control</translation>
    </message>
    <message>
        <source>vimbal.option.parentalcontrol.description</source>
        <translation>Blocks programmes above the age limit until the PIN is entered.</translation>
    </message>
    <message>
        <source>vimbal.option.channel_list.id</source>
        <translation>Channel list</translation>
    </message>
    <message>
        <source>vimbal.option.channel_list.description</source>
        <translation>Which channels are shown, and in which order.</translation>
    </message>
</context>
</TS>
