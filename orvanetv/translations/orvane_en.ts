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
        <translation>%1 is starting now.</translation>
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
</TS>
