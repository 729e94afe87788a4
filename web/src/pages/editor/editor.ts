// The editor page: the shell, its dictionary and the tool panels, each of
// which registers itself under its tool name.
import { addMessages, initLanguage } from '../../shared/i18n';
import { EDITOR_MESSAGES } from './dictionary';
import { startShell } from './shell';
import './crop';
import './compress';
import './resize';
import './adjust';
import './redact';
import './annotate';
import './background';
import './editor.css';
import './panels.css';

addMessages(EDITOR_MESSAGES);
initLanguage();
startShell();
